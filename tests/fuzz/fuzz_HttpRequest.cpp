// The score server's HTTP request reader and its client address rules on
// any bytes. The first byte picks where the bytes are cut into pieces, as
// packets would cut them; the rest is the request. The reader must end the
// same however the bytes are cut, never hold a body past its limit, refuse
// only with a known status and keep nothing then; the client named by
// X-Forwarded-For is the peer or one of the header's own addresses, and
// every address reads back as itself.
#include "tests/fuzz/FuzzSupport.h"

#include "server/srv_Listener.h"

#include <cstring>

namespace {

THttpLimits Limits() {
  THttpLimits L = DefaultHttpLimits();
  // Small enough for the fuzzer to cross every limit.
  L.RequestLineMax = 200;
  L.HeadMax = 600;
  L.HeaderCountMax = 12;
  L.BodyMax = 300;
  L.ChunkLineMax = 40;
  return L;
}

TAddrPrefix Parsed(const char *Text) {
  TAddrPrefix P;
  ParseAddress(Text, true, P);
  return P;
}

void CheckAddress(const TAddrPrefix &A) {
  TAddrPrefix Back;
  FuzzCheck(ParseAddress(AddressText(A), false, Back), "an address's text does not read back");
  FuzzCheck(std::memcmp(Back.Bytes, A.Bytes, 16) == 0, "an address's text reads back as another");
  const std::string Group = AddressGroup(A);
  FuzzCheck(Group.find('/') == std::string::npos || Group.ends_with("/64"), "a group other than IPv4 or a /64");
}

// Whether some entry of the header, read any way a proxy may write it,
// is the address A.
bool Names(const std::vector<std::string> &Values, const TAddrPrefix &A) {
  for (const std::string &V : Values)
    for (size_t From = 0; From <= V.size();) {
      const size_t Comma = std::min(V.find(',', From), V.size());
      std::string E = V.substr(From, Comma - From);
      From = Comma + 1;
      E.erase(0, E.find_first_not_of(" \t"));
      E.erase(E.find_last_not_of(" \t") + 1);
      std::vector<std::string> Forms = {E, E.substr(0, E.rfind(':'))};
      if (E.starts_with("[") && E.find(']') != std::string::npos)
        Forms.push_back(E.substr(1, E.find(']') - 1));
      for (const std::string &F : Forms) {
        TAddrPrefix B;
        if (ParseAddress(F, false, B) && std::memcmp(A.Bytes, B.Bytes, 16) == 0)
          return true;
      }
    }
  return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size == 0)
    return 0;
  const THttpLimits L = Limits();
  const size_t Step = Data[0] % 16 + 1;
  const char *Bytes = reinterpret_cast<const char *>(Data + 1);
  const size_t N = Size - 1;

  THttpReader Whole, Cut;
  const size_t TakenWhole = ReaderFeed(Whole, Bytes, N, L);
  size_t TakenCut = 0;
  for (size_t I = 0; I < N && Cut.State != TReadState::rsDone && Cut.State != TReadState::rsFailed; I += Step)
    TakenCut += ReaderFeed(Cut, Bytes + I, std::min(Step, N - I), L);
  FuzzCheck(TakenWhole <= N && TakenCut <= N, "took more bytes than given");
  FuzzCheck(Whole.State == Cut.State, "the state depends on where the bytes were cut");
  FuzzCheck(Whole.Status == Cut.Status, "the status depends on where the bytes were cut");
  FuzzCheck(Whole.Request.Body == Cut.Request.Body, "the body depends on where the bytes were cut");
  FuzzCheck(Whole.Request.Headers == Cut.Request.Headers, "the headers depend on where the bytes were cut");
  FuzzCheck(Whole.Request.Body.size() <= L.BodyMax, "a body past its limit");
  if (Whole.State == TReadState::rsFailed) {
    const int S = Whole.Status;
    FuzzCheck(S == 400 || S == 413 || S == 414 || S == 431 || S == 501 || S == 505, "an unexpected status");
    FuzzCheck(!Whole.Error.empty(), "a refusal without a reason");
    FuzzCheck(Whole.Request.Body.empty(), "a refused body kept");
  } else {
    FuzzCheck(Whole.Status == 0, "a status without a refusal");
    FuzzCheck(Whole.HeaderCount <= L.HeaderCountMax && Whole.HeadBytes <= L.HeadMax, "a head past its limits");
  }
  if (Whole.State == TReadState::rsDone) {
    const THttpRequest &R = Whole.Request;
    FuzzCheck(!R.Method.empty() && R.Target.starts_with("/") && R.Target.starts_with(R.Path) &&
                  R.Path.find('?') == std::string::npos,
              "a request without method or path");
    THttpResponse Res;
    SetHeader(Res, "X-Echo", R.Target);
    SetContent(Res, R.Body, HeaderValue(R, "content-type"));
    const std::string Reply = ResponseBytes(Res, R.Method == "HEAD");
    FuzzCheck(Reply.find("\r\n\r\n") == Reply.find("\r\nConnection: close\r\n\r\n") + 19,
              "a reply whose head ends early");

    // The forwarded client, behind a trusted peer and behind an untrusted one.
    const std::vector<TAddrPrefix> Trusted = {Parsed("127.0.0.1"), Parsed("10.0.0.0/8"), Parsed("2001:db8::/32")};
    std::vector<std::string> Forwarded;
    for (const auto &[Name, Value] : R.Headers)
      if (Name == "x-forwarded-for")
        Forwarded.push_back(Value);
    const TAddrPrefix Peer = Parsed("127.0.0.1"), Stranger = Parsed("192.0.2.1");
    const TAddrPrefix Client = ForwardedClient(Peer, Forwarded, Trusted);
    CheckAddress(Client);
    const TAddrPrefix Ignored = ForwardedClient(Stranger, Forwarded, Trusted);
    FuzzCheck(std::memcmp(Ignored.Bytes, Stranger.Bytes, 16) == 0, "an untrusted peer's header believed");
    if (std::memcmp(Client.Bytes, Peer.Bytes, 16) != 0)
      FuzzCheck(Names(Forwarded, Client), "a client the header does not name");
  }
  // Any slice of the input as an address or prefix.
  for (size_t I = 0; I + 1 < N && I < 64; I += 9) {
    TAddrPrefix A;
    if (ParseAddress(std::string_view(Bytes + I, std::min<size_t>(N - I, 1 + Data[0] % 48)), true, A)) {
      FuzzCheck(A.Bits >= 0 && A.Bits <= 128, "a prefix length out of range");
      FuzzCheck(AddressInPrefix(A, A), "an address outside its own prefix");
      A.Bits = 128;
      CheckAddress(A);
    }
  }
  return 0;
}
