#include "world/unt_HitGrid.h"

#include "enemies/unt_Ennemy.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The grid only narrows the search: every candidate still passes the exact
// box test, so a box may sit in more cells than it touches but never in
// fewer. The margin covers the single-precision rounding of that test many
// times over for boxes within Reach of the field; anything beyond Reach, or
// not a number, is tried against every bullet instead.
constexpr double Margin = 1e-3;
constexpr double Reach = 1e4;
constexpr double LargestHalf = 1e2;
// A box spanning more cells than this is tried against every bullet too, so
// one huge boss does not fill the grid.
constexpr int64_t MostCells = 16;
constexpr int32_t MostColumns = 512;
// A cell holding more enemies than this (a crowd stacked on one spot, which no
// cell size can part) also keeps its enemies ordered by each side of their
// boxes, made the first time a bullet comes near it. A bullet then tries only
// the enemies that reach past its box on its most selective side: all that
// can overlap it, so the answer is still the first in list order.
constexpr int32_t CrowdedCell = 32;

struct TSpan {
  int32_t First, Last;
};

// Where one side of an enemy's box lies.
struct TSideKey {
  double At;
  int32_t Index;
};

struct TGrid {
  double Left = 0, Bottom = 0, Right = 0, Top = 0;
  double Cell = 1;
  int32_t Columns = 0, Rows = 0;
  std::vector<int32_t> Start;      // Columns x Rows + 1 offsets into Items
  std::vector<int32_t> Items;      // enemy indices, ascending within a cell
  std::vector<int32_t> Everywhere; // ascending
  std::vector<int32_t> Placed;     // the living enemies the grid holds, ascending
  std::vector<int32_t> Kept, Fill; // kept between builds, so a frame allocates nothing
  std::vector<TSpan> ColumnSpans, RowSpans;
  // Per cell, where its four ordered lists (left, right, bottom, top; each as
  // long as the cell's list) start in Sides, or -1 until first needed.
  std::vector<int32_t> SidesAt;
  std::vector<TSideKey> Sides;
};

TGrid Grid;

// Half a box side, never below zero: SpritesOverlap adds the two sides, so a
// negative one only ever shrinks the overlap.
double Half(float Side) { return std::max(0.0, static_cast<double>(Side) / 2); }

bool Placeable(double X, double Y, double HalfW, double HalfH) {
  return std::isfinite(X) && std::isfinite(Y) && std::isfinite(HalfW) && std::isfinite(HalfH) &&
         std::fabs(X) <= Reach && std::fabs(Y) <= Reach && HalfW <= LargestHalf && HalfH <= LargestHalf;
}

int32_t CellOf(double At, double Origin, int32_t Count) {
  const double C = std::floor((At - Origin) / Grid.Cell);
  return static_cast<int32_t>(std::clamp(C, 0.0, static_cast<double>(Count - 1)));
}

TSpan SpanOf(double Centre, double HalfSide, double Origin, int32_t Count) {
  return {CellOf(Centre - HalfSide - Margin, Origin, Count), CellOf(Centre + HalfSide + Margin, Origin, Count)};
}

// The first index of the ascending list below Best (any, while Best is -1)
// whose enemy the bullet overlaps; else Best.
int32_t FirstIn(const int32_t* Begin, const int32_t* End, const TAnimSprite& Bullet, int32_t Best) {
  for (const int32_t* I = Begin; I != End; ++I) {
    if (Best >= 0 && *I >= Best)
      break;
    if (SpritesOverlap(Enemies[static_cast<size_t>(*I)], Bullet))
      return *I;
  }
  return Best;
}

// The crowded cell's enemies ordered by each side of their boxes.
const TSideKey* CellSides(size_t Cell) {
  if (Grid.SidesAt[Cell] < 0) {
    const int32_t Begin = Grid.Start[Cell], End = Grid.Start[Cell + 1];
    const size_t N = static_cast<size_t>(End - Begin);
    Grid.SidesAt[Cell] = static_cast<int32_t>(Grid.Sides.size());
    for (int32_t Side = 0; Side < 4; ++Side) {
      const size_t First = Grid.Sides.size();
      for (int32_t K = Begin; K < End; ++K) {
        const int32_t Index = Grid.Items[static_cast<size_t>(K)];
        const TEnemy& E = Enemies[static_cast<size_t>(Index)];
        const double HW = Half(E.HitWidth), HH = Half(E.HitHeight);
        const double At[4] = {E.X - HW, E.X + HW, E.Y - HH, E.Y + HH};
        Grid.Sides.push_back({At[Side], Index});
      }
      std::sort(Grid.Sides.begin() + static_cast<std::ptrdiff_t>(First),
                Grid.Sides.begin() + static_cast<std::ptrdiff_t>(First + N),
                [](const TSideKey& A, const TSideKey& B) { return A.At < B.At; });
    }
  }
  return Grid.Sides.data() + Grid.SidesAt[Cell];
}

// The enemies of a crowded cell that can overlap a box of half sizes HW, HH
// around (X, Y): an enemy can only overlap it if its left side lies left of
// the box's right side, and so on for the three others (each with the
// margin). The side that leaves the fewest enemies gives them, as [From, To);
// false when even that side leaves more than half the cell, whose list order
// then finds its enemy sooner.
bool CrowdCandidates(size_t Cell, double X, double Y, double HW, double HH, const TSideKey*& From,
                     const TSideKey*& To) {
  const int32_t Count = Grid.Start[Cell + 1] - Grid.Start[Cell];
  const TSideKey* Sides = CellSides(Cell);
  auto Less = [](const TSideKey& K, double V) { return K.At < V; };
  // Both boxes' margins, as the cells are placed with.
  const double Right = X + HW + 2 * Margin, Left = X - HW - 2 * Margin;
  const double Top = Y + HH + 2 * Margin, Bottom = Y - HH - 2 * Margin;
  const TSideKey* Lists[4] = {Sides, Sides + Count, Sides + 2 * Count, Sides + 3 * Count};
  // Lefts below the box's right (a prefix), rights above its left (a suffix), and the same upward.
  const TSideKey* Ends[4] = {
      std::lower_bound(Lists[0], Lists[0] + Count, Right, Less),
      std::upper_bound(Lists[1], Lists[1] + Count, Left, [](double V, const TSideKey& K) { return V < K.At; }),
      std::lower_bound(Lists[2], Lists[2] + Count, Top, Less),
      std::upper_bound(Lists[3], Lists[3] + Count, Bottom, [](double V, const TSideKey& K) { return V < K.At; })};
  From = Lists[0];
  To = Ends[0];
  for (int32_t Side = 1; Side < 4; ++Side) {
    const bool Prefix = Side % 2 == 0;
    const TSideKey* F = Prefix ? Lists[Side] : Ends[Side];
    const TSideKey* T = Prefix ? Ends[Side] : Lists[Side] + Count;
    if (T - F < To - From) {
      From = F;
      To = T;
    }
  }
  return To - From <= Count / 2;
}

// FirstIn for a crowded cell: of the candidates, the lowest index that overlaps.
int32_t FirstInCrowd(size_t Cell, const TAnimSprite& Bullet, double HW, double HH, int32_t Best) {
  const TSideKey *From, *To;
  if (!CrowdCandidates(Cell, Bullet.X, Bullet.Y, HW, HH, From, To))
    return FirstIn(Grid.Items.data() + Grid.Start[Cell], Grid.Items.data() + Grid.Start[Cell + 1], Bullet, Best);
  for (const TSideKey* K = From; K != To; ++K)
    if ((Best < 0 || K->Index < Best) && SpritesOverlap(Enemies[static_cast<size_t>(K->Index)], Bullet))
      Best = K->Index;
  return Best;
}

} // namespace

void BuildHitGrid() {
  Grid.Items.clear();
  Grid.Everywhere.clear();
  Grid.Placed.clear();
  Grid.ColumnSpans.clear();
  Grid.RowSpans.clear();
  Grid.Sides.clear();
  Grid.Columns = Grid.Rows = 0;
  double Left = Reach, Right = -Reach, Bottom = Reach, Top = -Reach, Widths = 0;
  for (size_t I = 0; I < Enemies.size(); ++I) {
    const TEnemy& E = Enemies[I];
    if (E.Dying)
      continue;
    const double HW = Half(E.HitWidth), HH = Half(E.HitHeight);
    if (!Placeable(E.X, E.Y, HW, HH)) {
      Grid.Everywhere.push_back(static_cast<int32_t>(I));
      continue;
    }
    Grid.Placed.push_back(static_cast<int32_t>(I));
    Left = std::min(Left, E.X - HW);
    Right = std::max(Right, E.X + HW);
    Bottom = std::min(Bottom, E.Y - HH);
    Top = std::max(Top, E.Y + HH);
    Widths += 2 * HW;
  }
  if (Grid.Placed.empty())
    return;
  Left -= Margin;
  Bottom -= Margin;
  Right += Margin;
  Top += Margin;
  // About one enemy per cell, and cells no smaller than the average box, so
  // most boxes sit in one to four cells.
  const double N = static_cast<double>(Grid.Placed.size());
  const double Width = Right - Left, Height = Top - Bottom;
  Grid.Cell = std::max({std::sqrt(Width * Height / N), Widths / N, Width / MostColumns, Height / MostColumns, 1e-6});
  Grid.Columns = static_cast<int32_t>(std::min<double>(MostColumns, std::ceil(Width / Grid.Cell)));
  Grid.Rows = static_cast<int32_t>(std::min<double>(MostColumns, std::ceil(Height / Grid.Cell)));
  Grid.Columns = std::max(Grid.Columns, 1);
  Grid.Rows = std::max(Grid.Rows, 1);
  Grid.Left = Left;
  Grid.Bottom = Bottom;
  Grid.Right = Right;
  Grid.Top = Top;

  // Counted, then placed: each cell's list comes out in list order.
  Grid.Start.assign(static_cast<size_t>(Grid.Columns) * static_cast<size_t>(Grid.Rows) + 1, 0);
  std::vector<int32_t>& Kept = Grid.Kept;
  Kept.clear();
  for (int32_t Index : Grid.Placed) {
    const TEnemy& E = Enemies[static_cast<size_t>(Index)];
    const TSpan C = SpanOf(E.X, Half(E.HitWidth), Grid.Left, Grid.Columns);
    const TSpan R = SpanOf(E.Y, Half(E.HitHeight), Grid.Bottom, Grid.Rows);
    if (static_cast<int64_t>(C.Last - C.First + 1) * (R.Last - R.First + 1) > MostCells) {
      Grid.Everywhere.push_back(Index);
      continue;
    }
    Kept.push_back(Index);
    Grid.ColumnSpans.push_back(C);
    Grid.RowSpans.push_back(R);
    for (int32_t Y = R.First; Y <= R.Last; ++Y)
      for (int32_t X = C.First; X <= C.Last; ++X)
        ++Grid.Start[static_cast<size_t>(Y) * Grid.Columns + X + 1];
  }
  std::sort(Grid.Everywhere.begin(), Grid.Everywhere.end());
  for (size_t I = 1; I < Grid.Start.size(); ++I)
    Grid.Start[I] += Grid.Start[I - 1];
  Grid.Items.resize(static_cast<size_t>(Grid.Start.back()));
  Grid.SidesAt.assign(Grid.Start.size() - 1, -1);
  std::vector<int32_t>& Fill = Grid.Fill;
  Fill.assign(Grid.Start.begin(), Grid.Start.end() - 1);
  for (size_t K = 0; K < Kept.size(); ++K) {
    const TSpan C = Grid.ColumnSpans[K], R = Grid.RowSpans[K];
    for (int32_t Y = R.First; Y <= R.Last; ++Y)
      for (int32_t X = C.First; X <= C.Last; ++X)
        Grid.Items[static_cast<size_t>(Fill[static_cast<size_t>(Y) * Grid.Columns + X]++)] = Kept[K];
  }
}

int32_t FirstEnemyHit(const TAnimSprite& Bullet) {
  const double HW = Half(Bullet.HitWidth), HH = Half(Bullet.HitHeight);
  int32_t Best = -1;
  if (!Placeable(Bullet.X, Bullet.Y, HW, HH)) {
    // Outside what the grid can narrow safely: every living enemy in turn.
    for (size_t I = 0; I < Enemies.size(); ++I)
      if (!Enemies[I].Dying && SpritesOverlap(Enemies[I], Bullet))
        return static_cast<int32_t>(I);
    return -1;
  }
  const bool Inside = Grid.Columns > 0 && Bullet.X + HW + Margin >= Grid.Left && Bullet.X - HW - Margin <= Grid.Right &&
                      Bullet.Y + HH + Margin >= Grid.Bottom && Bullet.Y - HH - Margin <= Grid.Top;
  if (Inside) {
    const TSpan C = SpanOf(Bullet.X, HW, Grid.Left, Grid.Columns);
    const TSpan R = SpanOf(Bullet.Y, HH, Grid.Bottom, Grid.Rows);
    for (int32_t Y = R.First; Y <= R.Last; ++Y)
      for (int32_t X = C.First; X <= C.Last; ++X) {
        const size_t Cell = static_cast<size_t>(Y) * Grid.Columns + X;
        const int32_t* Items = Grid.Items.data();
        if (Grid.Start[Cell + 1] - Grid.Start[Cell] > CrowdedCell)
          Best = FirstInCrowd(Cell, Bullet, HW, HH, Best);
        else
          Best = FirstIn(Items + Grid.Start[Cell], Items + Grid.Start[Cell + 1], Bullet, Best);
      }
  }
  const int32_t* All = Grid.Everywhere.data();
  return FirstIn(All, All + Grid.Everywhere.size(), Bullet, Best);
}

namespace {

struct TCrossing {
  const TAnimSprite* Bullet;
  float FromX, FromY;
  int32_t Best = -1;
  double When = 2;
};

// An enemy already at 0 health is let through as a dying one is: it dies
// at its next update whatever else reaches it first.
void Consider(TCrossing& C, int32_t Index) {
  const TEnemy& E = Enemies[static_cast<size_t>(Index)];
  if (E.Dying || E.Health <= 0)
    return;
  const double T = SweptOverlap(E, *C.Bullet, C.FromX, C.FromY);
  if (T >= 0 && (T < C.When || (T == C.When && Index < C.Best))) {
    C.When = T;
    C.Best = Index;
  }
}

} // namespace

int32_t FirstEnemyCrossed(const TAnimSprite& Bullet, float FromX, float FromY, double& When) {
  TCrossing C{&Bullet, FromX, FromY};
  const double HW = Half(Bullet.HitWidth), HH = Half(Bullet.HitHeight);
  // The box the whole step sweeps, around its middle.
  const double MidX = (static_cast<double>(FromX) + Bullet.X) / 2, MidY = (static_cast<double>(FromY) + Bullet.Y) / 2;
  const double SweepW = std::fabs(static_cast<double>(Bullet.X) - FromX) / 2 + HW;
  const double SweepH = std::fabs(static_cast<double>(Bullet.Y) - FromY) / 2 + HH;
  if (!Placeable(FromX, FromY, HW, HH) || !Placeable(Bullet.X, Bullet.Y, HW, HH)) {
    for (size_t I = 0; I < Enemies.size(); ++I)
      Consider(C, static_cast<int32_t>(I));
  } else if (Grid.Columns > 0 && MidX + SweepW + Margin >= Grid.Left && MidX - SweepW - Margin <= Grid.Right &&
             MidY + SweepH + Margin >= Grid.Bottom && MidY - SweepH - Margin <= Grid.Top) {
    const TSpan Cols = SpanOf(MidX, SweepW, Grid.Left, Grid.Columns);
    const TSpan Rows = SpanOf(MidY, SweepH, Grid.Bottom, Grid.Rows);
    const int64_t Cells = static_cast<int64_t>(Cols.Last - Cols.First + 1) * (Rows.Last - Rows.First + 1);
    if (Cells > static_cast<int64_t>(Grid.Placed.size())) {
      // A long step over much of the field: fewer tests straight down the list.
      for (int32_t Index : Grid.Placed)
        Consider(C, Index);
    } else {
      for (int32_t Y = Rows.First; Y <= Rows.Last; ++Y)
        for (int32_t X = Cols.First; X <= Cols.Last; ++X) {
          const size_t Cell = static_cast<size_t>(Y) * Grid.Columns + X;
          // In a stack, only those whose boxes reach the box the step sweeps.
          const TSideKey *From, *To;
          if (Grid.Start[Cell + 1] - Grid.Start[Cell] > CrowdedCell &&
              CrowdCandidates(Cell, MidX, MidY, SweepW, SweepH, From, To)) {
            for (const TSideKey* K = From; K != To; ++K)
              Consider(C, K->Index);
            continue;
          }
          for (int32_t K = Grid.Start[Cell]; K < Grid.Start[Cell + 1]; ++K)
            Consider(C, Grid.Items[static_cast<size_t>(K)]);
        }
    }
  }
  for (int32_t Index : Grid.Everywhere)
    Consider(C, Index);
  When = C.When;
  return C.Best;
}
