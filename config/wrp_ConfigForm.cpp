/*
 * Builds the borderless FLTK settings form and keeps it in step with the model of config/Config,
 * whose Controls hold every check state, list index and enabled flag. RunConfigForm registers
 * ShowMessageBox and HideForm as the model's view, creates the form, loads the settings and shows
 * them. Widget callbacks write their values into Controls and call the model's handlers, and
 * ShowControls then copies the whole model back onto the widgets. All of them reach the form
 * through WyrdConfig, which is set only while RunConfigForm runs.
 */
#include "config/wrp_ConfigForm.h"

#include "config/Config.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_PNG_Image.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Tooltip.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>

#include <filesystem>
#include <memory>
#include <system_error>

const char* const ApplicationTitle = "Wyrdhollow Config Tool";

namespace {

const char* const FormCaption = "Wyrdhollow Configuration Screen";
const char* const TitlePictureName = "ConfigWyrd.png";
constexpr int FormW = 369, FormH = 473;
constexpr Fl_Fontsize FontSize = 11; // the dialog font's height in pixels
// The grey of buttons and list buttons on the dialog's home platform.
constexpr unsigned char FaceR = 212, FaceG = 208, FaceB = 200;

// ---- Controls drawn as the dialog's home platform draws them ----------------

// A rectangle outline drawn with a pen of some width, centred on the edge as
// a wide pen is: a width-5 pen covers exactly the 5 outer pixels.
class TShape : public Fl_Widget {
public:
  TShape(int X, int Y, int W, int H, int PenWidth, Fl_Color Pen)
      : Fl_Widget(X, Y, W, H), PenWidth(PenWidth), Pen(Pen) {}
  // Draws PenWidth nested one-pixel rectangles from the outside in. For PenWidth 5 and width 369:
  // Inset is 2, Right is x + 366, and i runs -2..2, giving rectangles at x + 0..4 with widths 369
  // down to 361. PenWidth 1 draws the single rectangle x, y, w, h.
  void draw() override {
    fl_color(Pen);
    const int Inset = PenWidth / 2;
    const int Right = x() + PenWidth / 2 + (w() - PenWidth + 1) - 1; // last column of the outline
    const int Bottom = y() + PenWidth / 2 + (h() - PenWidth + 1) - 1;
    for (int i = -(PenWidth / 2); i <= (PenWidth - 1) / 2; ++i)
      fl_rect(x() + Inset + i, y() + Inset + i, Right - (x() + Inset) + 1 - 2 * i, Bottom - (y() + Inset) + 1 - 2 * i);
  }

private:
  int PenWidth;
  Fl_Color Pen;
};

// The title picture; dragging it moves the borderless form.
class TPicture : public Fl_Box {
public:
  using Fl_Box::Fl_Box;
  // Accepting FL_PUSH is what makes FLTK send the following FL_DRAG events here. The press stores
  // the pointer's offset from the window's corner in screen coordinates, and each drag keeps it:
  // window at (500, 300), press at (520, 310), drag to (600, 400) puts the window at (580, 390).
  int handle(int Event) override {
    switch (Event) {
    case FL_PUSH:
      GrabX = Fl::event_x_root() - window()->x();
      GrabY = Fl::event_y_root() - window()->y();
      return 1;
    case FL_DRAG:
      window()->position(Fl::event_x_root() - GrabX, Fl::event_y_root() - GrabY);
      return 1;
    case FL_RELEASE:
      return 1;
    }
    return Fl_Box::handle(Event);
  }

private:
  int GrabX = 0, GrabY = 0;
};

// A group box: an etched frame starting half a text line down, its caption
// set into the top edge.
class TGroupBox : public Fl_Group {
public:
  TGroupBox(int X, int Y, int W, int H, const char* Caption) : Fl_Group(X, Y, W, H, Caption) {
    box(FL_NO_BOX);
    align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE);
    labelsize(FontSize);
  }
  // A grey and a white rectangle one pixel apart make the etched line, its top FontSize / 2 = 5
  // pixels down so it crosses the caption's middle. A background strip from x + 6, TextW + 4 wide,
  // breaks the line where the caption is written from x + 8; children are drawn last, over the
  // frame.
  void draw() override {
    fl_color(color());
    fl_rectf(x(), y(), w(), h());
    const int Top = y() + FontSize / 2;
    fl_color(fl_rgb_color(128, 128, 128));
    fl_rect(x(), Top, w() - 1, h() - (Top - y()) - 1);
    fl_color(FL_WHITE);
    fl_rect(x() + 1, Top + 1, w() - 1, h() - (Top - y()) - 1);
    fl_font(labelfont(), labelsize());
    const int TextW = static_cast<int>(fl_width(label()));
    fl_color(color());
    fl_rectf(x() + 6, y(), TextW + 4, FontSize + 2);
    fl_color(active_r() ? FL_BLACK : fl_inactive(FL_BLACK));
    fl_draw(label(), x() + 8, y() + fl_height() - fl_descent());
    draw_children();
  }
};

// A drop-down list: a sunken white field with the selected item and a
// button with a down arrow at its right end.
class TDropDownView : public Fl_Choice {
public:
  TDropDownView(int X, int Y, int W, int H) : Fl_Choice(X, Y, W, H) {
    textsize(FontSize);
    down_box(FL_FLAT_BOX);
  }
  // Draws the closed list itself: a sunken field, white while active and grey while not, a
  // 17-pixel button 2 pixels in from the right that looks pressed while held, and an arrow. A
  // 289-wide list puts the button at x + 270 and clips the item text to 266 pixels from x + 3;
  // with no item picked only the field and button show.
  void draw() override {
    const bool On = active_r();
    const Fl_Color Face = fl_rgb_color(FaceR, FaceG, FaceB);
    fl_draw_box(FL_DOWN_BOX, x(), y(), w(), h(), On ? FL_WHITE : Face);
    const int ButtonW = 17;
    const int BX = x() + w() - 2 - ButtonW, BY = y() + 2, BH = h() - 4;
    fl_draw_box(Fl::pushed() == this ? FL_DOWN_BOX : FL_UP_BOX, BX, BY, ButtonW, BH, Face);
    const int AX = BX + ButtonW / 2, AY = BY + BH / 2;
    fl_color(On ? FL_BLACK : fl_rgb_color(128, 128, 128));
    fl_polygon(AX - 4, AY - 2, AX + 4, AY - 2, AX, AY + 2);
    if (const Fl_Menu_Item* Item = mvalue()) {
      const bool Focused = Fl::focus() == this && On;
      if (Focused) {
        fl_color(fl_rgb_color(0, 0, 128));
        fl_rectf(x() + 3, y() + 3, BX - x() - 4, h() - 6);
      }
      fl_font(textfont(), textsize());
      fl_color(!On ? fl_rgb_color(128, 128, 128) : Focused ? FL_WHITE : FL_BLACK);
      fl_push_clip(x() + 3, y() + 2, BX - x() - 4, h() - 4);
      fl_draw(Item->label(), x() + 4, y() + 2, BX - x() - 6, h() - 4, FL_ALIGN_LEFT);
      fl_pop_clip();
    }
  }
};

// ---- The form -----------------------------------------------------------------

class TWyrdConfig : public Fl_Double_Window {
public:
  TWyrdConfig();
  void ShowControls(); // the model's state onto the widgets

  // The constructor creates each widget while the window or a group box is the current group, so
  // the window owns and deletes them; these pointers serve the callbacks and ShowControls.
  TPicture* ITitlePicture;
  TShape* SBorder;
  TShape* SBorder2;
  TGroupBox* GBVarious;
  Fl_Check_Button* CBFullscreen;
  Fl_Check_Button* CBSmoothing;
  Fl_Check_Button* CBMist;
  TGroupBox* GBScreenRes;
  Fl_Round_Button* RB320x240;
  Fl_Round_Button* RB640x480;
  Fl_Round_Button* RB800x600;
  Fl_Round_Button* RB1024x768;
  TGroupBox* GBGraphRend;
  TDropDownView* CBGraphRend;
  Fl_Check_Button* CBD3D;
  TGroupBox* GBSound;
  TDropDownView* CBSound;
  TGroupBox* GBInternet;
  TDropDownView* CBInternetScore;
  TDropDownView* CBIPTimeout;
  Fl_Button* BnSaveQuit;
  Fl_Button* BnQuit;

private:
  std::unique_ptr<Fl_Image> Title;
};

// Set for the form's lifetime; the callbacks and ShowMessageBox dereference it, so they may run
// only then.
TWyrdConfig* WyrdConfig = nullptr;

// Every check box and radio button: the widgets' values into the model.
void TakeButtons() {
  // Reads every button, not just the clicked one, because pressing a radio button also switches
  // off the others in its group.
  TWyrdConfig& F = *WyrdConfig;
  Controls.CBFullscreen.Checked = F.CBFullscreen->value();
  Controls.CBSmoothing.Checked = F.CBSmoothing->value();
  Controls.CBMist.Checked = F.CBMist->value();
  Controls.RB320x240.Checked = F.RB320x240->value();
  Controls.RB640x480.Checked = F.RB640x480->value();
  Controls.RB800x600.Checked = F.RB800x600->value();
  Controls.RB1024x768.Checked = F.RB1024x768->value();
  Controls.CBD3D.Checked = F.CBD3D->value();
}

void OnButton(Fl_Widget*, void*) { TakeButtons(); }

// Pointer comparison tells which list fired; its index (-1 when none) goes into the model, and the
// two internet lists also run the model's handler. Showing the whole model again makes visible any
// change those handlers made to other controls.
void OnList(Fl_Widget* W, void*) {
  TWyrdConfig& F = *WyrdConfig;
  const int32_t Picked = static_cast<Fl_Choice*>(W)->value();
  if (W == F.CBGraphRend)
    Controls.CBGraphRend.ItemIndex = Picked;
  else if (W == F.CBSound)
    Controls.CBSound.ItemIndex = Picked;
  else if (W == F.CBInternetScore) {
    Controls.CBInternetScore.ItemIndex = Picked;
    ChgInternetOption();
  } else if (W == F.CBIPTimeout) {
    Controls.CBIPTimeout.ItemIndex = Picked;
    CBIPTimeoutChange();
  }
  F.ShowControls();
}

// The buttons are read again so the model holds the form's check states when ClkSaveConfig runs.
void OnSave(Fl_Widget*, void*) {
  TakeButtons();
  ClkSaveConfig();
  WyrdConfig->ShowControls();
}

void OnQuit(Fl_Widget*, void*) { ClkQuit(); }

// The close request of the window itself (Escape, or a window manager's).
void OnClose(Fl_Widget*, void*) { ClkQuit(); }

void HideForm() { WyrdConfig->hide(); }

// A modal message centred on the form (the toolkit's own box opens under
// the mouse, or wherever the window manager puts it); Return, Escape or OK
// closes it.
void ShowMessageBox(const std::string& Text) {
  // Centred on the form: a form at x = 100, 369 wide, puts this 320-wide box at x = 124. The
  // nested Fl::wait loop serves events until OK, Return or Escape hides the box, and set_modal
  // keeps input from the form meanwhile.
  constexpr int W = 320, H = 104;
  Fl_Window Box(WyrdConfig->x() + (WyrdConfig->w() - W) / 2, WyrdConfig->y() + (WyrdConfig->h() - H) / 2, W, H,
                ApplicationTitle);
  Fl_Box Message(12, 12, W - 24, H - 58, Text.c_str());
  Message.labelsize(FontSize + 1);
  Message.align(FL_ALIGN_CENTER | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
  Fl_Return_Button Ok((W - 90) / 2, H - 38, 90, 25, "OK");
  Ok.labelsize(FontSize + 1);
  Ok.callback([](Fl_Widget* B, void*) { B->window()->hide(); });
  Box.end();
  Box.set_modal();
  Box.show();
  while (Box.shown())
    Fl::wait();
}

Fl_Check_Button* CheckBox(int X, int Y, int W, int H, const char* Caption) {
  auto* B = new Fl_Check_Button(X, Y, W, H, Caption);
  B->labelsize(FontSize);
  B->down_box(FL_DOWN_BOX);
  B->color(FL_WHITE);
  B->callback(OnButton);
  return B;
}

// FL_RADIO_BUTTON makes FLTK switch off the other radio buttons of the same parent, so the four
// inside GBScreenRes form one set.
Fl_Round_Button* RadioButton(int X, int Y, int W, int H, const char* Caption) {
  auto* B = new Fl_Round_Button(X, Y, W, H, Caption);
  B->type(FL_RADIO_BUTTON);
  B->labelsize(FontSize);
  B->color(FL_WHITE);
  B->callback(OnButton);
  return B;
}

TDropDownView* DropDown(int X, int Y, int W, int H, const TDropDownList& List) {
  auto* C = new TDropDownView(X, Y, W, H);
  for (const std::string& Item : List.Items) {
    // Menu texts treat '/', '&', '_' and '\' specially: add the item raw.
    const int At = C->add("x");
    C->replace(At, Item.c_str());
  }
  C->callback(OnList);
  return C;
}

Fl_Button* Button(int X, int Y, int W, int H, const char* Caption, Fl_Callback* Click) {
  auto* B = new Fl_Button(X, Y, W, H, Caption);
  B->labelsize(FontSize);
  B->callback(Click);
  return B;
}

// The title picture is data of the program: beside the program, else in the
// current folder. It is stored at twice its size on the form.
Fl_Image* LoadTitle() {
  // /proc/self/exe names the running program on Linux; if it cannot be read, Exe is empty and both
  // candidates are the bare name in the current folder. Errors only skip a candidate. copy returns
  // a new 337 x 81 image, the picture box's size, which the caller owns; null leaves the form
  // without a picture.
  std::error_code Ec;
  const std::filesystem::path Exe = std::filesystem::read_symlink("/proc/self/exe", Ec);
  for (const std::filesystem::path& P : {Exe.parent_path() / TitlePictureName, std::filesystem::path(TitlePictureName)}) {
    if (!std::filesystem::is_regular_file(P, Ec))
      continue;
    Fl_PNG_Image Png(P.c_str());
    if (Png.fail() || Png.w() <= 0 || Png.h() <= 0)
      continue;
    Fl_Image::RGB_scaling(FL_RGB_SCALING_BILINEAR);
    return Png.copy(337, 81);
  }
  return nullptr;
}

// Each TGroupBox is the current group until its end(), so the buttons and lists created after it
// become its children; the borders are created after the picture, so they are drawn over it.
TWyrdConfig::TWyrdConfig() : Fl_Double_Window(FormW, FormH, FormCaption) {
  color(FL_WHITE);
  ITitlePicture = new TPicture(16, 8, 337, 81);
  Title.reset(LoadTitle());
  if (Title)
    ITitlePicture->image(Title.get());
  SBorder = new TShape(0, 0, 369, 473, 5, FL_BLACK);
  SBorder2 = new TShape(1, 1, 367, 472, 1, FL_WHITE);

  GBVarious = new TGroupBox(24, 88, 145, 105, "Various Settings");
  CBFullscreen = CheckBox(24 + 12, 88 + 20, 89, 17, "Fullscreen");
  CBSmoothing = CheckBox(24 + 12, 88 + 44, 89, 17, "Smoothing");
  CBMist = CheckBox(24 + 12, 88 + 68, 89, 17, "Mist");
  CBMist->tooltip("Mist appear in the game");
  GBVarious->end();

  GBScreenRes = new TGroupBox(184, 88, 161, 105, "Screen Resolution");
  RB320x240 = RadioButton(184 + 24, 88 + 24, 89, 17, "320 x 240");
  RB640x480 = RadioButton(184 + 24, 88 + 40, 81, 17, "640 x 480");
  RB800x600 = RadioButton(184 + 24, 88 + 56, 81, 17, "800 x 600");
  RB1024x768 = RadioButton(184 + 24, 88 + 72, 81, 17, "1024 x 768");
  GBScreenRes->end();

  GBGraphRend = new TGroupBox(24, 200, 321, 65, "Graphics Rendering");
  CBGraphRend = DropDown(24 + 16, 200 + 16, 289, 21, Controls.CBGraphRend);
  // Renames a local "opengl32.dll" in the folder: Windows copies of the game
  // load it; this one draws through the system's OpenGL either way.
  CBD3D = CheckBox(24 + 16, 200 + 40, 289, 17, "Local opengl32.dll on (no effect on Linux)");
  GBGraphRend->end();

  GBSound = new TGroupBox(24, 272, 321, 49, "Sound Configuration");
  CBSound = DropDown(24 + 16, 272 + 16, 289, 21, Controls.CBSound);
  GBSound->end();

  GBInternet = new TGroupBox(24, 328, 321, 89, "Highscore - Internet Options");
  CBInternetScore = DropDown(24 + 16, 328 + 20, 289, 21, Controls.CBInternetScore);
  CBIPTimeout = DropDown(24 + 16, 328 + 52, 289, 21, Controls.CBIPTimeout);
  GBInternet->end();

  BnSaveQuit = Button(16, 432, 137, 25, "Save Config", OnSave);
  BnQuit = Button(216, 432, 137, 25, "Quit", OnQuit);
  end();

  for (Fl_Widget* G : {static_cast<Fl_Widget*>(GBVarious), static_cast<Fl_Widget*>(GBScreenRes),
                       static_cast<Fl_Widget*>(GBGraphRend), static_cast<Fl_Widget*>(GBSound),
                       static_cast<Fl_Widget*>(GBInternet)})
    G->color(FL_WHITE);
  // Replaces the window's default callback, which would hide it, so a close request goes to
  // ClkQuit instead.
  callback(OnClose);
}

// size() counts the menu's terminating item, so valid indices run to size() - 2: with 3 items,
// ItemIndex 3 or -1 shows an empty field.
void ShowList(Fl_Choice* W, const TDropDownList& List) {
  if (List.ItemIndex >= 0 && List.ItemIndex < W->size() - 1)
    W->value(List.ItemIndex);
  else
    W->value(static_cast<const Fl_Menu_Item*>(nullptr));
  if (List.Enabled)
    W->activate();
  else
    W->deactivate();
}

void TWyrdConfig::ShowControls() {
  CBFullscreen->value(Controls.CBFullscreen.Checked);
  CBSmoothing->value(Controls.CBSmoothing.Checked);
  CBMist->value(Controls.CBMist.Checked);
  RB320x240->value(Controls.RB320x240.Checked);
  RB640x480->value(Controls.RB640x480.Checked);
  RB800x600->value(Controls.RB800x600.Checked);
  RB1024x768->value(Controls.RB1024x768.Checked);
  CBD3D->value(Controls.CBD3D.Checked);
  ShowList(CBGraphRend, Controls.CBGraphRend);
  ShowList(CBSound, Controls.CBSound);
  ShowList(CBInternetScore, Controls.CBInternetScore);
  ShowList(CBIPTimeout, Controls.CBIPTimeout);
  redraw();
}

} // namespace

// Global looks are set before any widget exists: the plain scheme, the button grey as background,
// and Helvetica mapped to Nimbus Sans (a leading space is FLTK's mark for the plain style).
// LoadConfig follows the form's creation because a message shown through ShowMessageBox centres on
// WyrdConfig. The borderless form is moved by dragging the title picture; after the loop the form
// is deleted and the model reset.
int RunConfigForm() {
  Fl::scheme("none");
  Fl::background(FaceR, FaceG, FaceB);
  Fl::set_font(FL_HELVETICA, " Nimbus Sans"); // close to the dialog's own font in width
  fl_message_font(FL_HELVETICA, FontSize + 1);
  Fl_Tooltip::size(FontSize);
  Fl_Window::default_xclass("configwyrd");

  ResetConfig();
  SetConfigView({ShowMessageBox, HideForm});
  WyrdConfig = new TWyrdConfig();
  LoadConfig();
  WyrdConfig->ShowControls();

  WyrdConfig->label(FormCaption, ApplicationTitle);
  WyrdConfig->clear_border();
  WyrdConfig->position((Fl::w() - FormW) / 2, (Fl::h() - FormH) / 2);
  WyrdConfig->show();
  const int ExitStatus = Fl::run();
  delete WyrdConfig;
  WyrdConfig = nullptr;
  ResetConfig();
  return ExitStatus;
}
