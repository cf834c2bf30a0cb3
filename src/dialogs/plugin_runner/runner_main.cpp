// The plug-in runner: started by the editor for one run of one filter
// plug-in, so that a plug-in that crashes, hangs or is killed takes only
// this process with it. See ps_runner_protocol.h for what travels between
// the two.
#include <dlfcn.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dialogs/plugin_runner/filter_session.h"
#include "dialogs/ps_runner_protocol.h"

namespace {

using namespace psrunner;

class TSocketLink : public TSessionLink {
 public:
  TSocketLink(int fd, TRunnerShared* shared) : fd_(fd), shared_(shared) {}

  void Progress(int32_t done, int32_t total) override { Send(msgProgress, TWireWriter().I32(done).I32(total)); }
  void AdvanceState() override { Send(msgAdvanceState, TWireWriter()); }
  void ColorServices(PSColorServicesInfo& info) override {
    TWireWriter w;
    w.I16(info.selector).I16(info.sourceSpace).I16(info.resultSpace);
    for (int16_t c : info.colorComponents) w.I16(c);
    w.Text(info.pickerPrompt ? info.pickerPrompt : "");
    if (!Send(msgColorRequest, w)) return;
    uint32_t type = 0;
    std::vector<uint8_t> payload;
    if (!ReceiveMessage(fd_, type, payload) || type != msgColorReply) _exit(3);  // the editor is gone
    TWireReader r(payload);
    int16_t components[4];
    for (int16_t& c : components) c = r.I16();
    if (r.Ok()) std::copy(components, components + 4, info.colorComponents);
  }
  void DisplayPixels(const std::vector<uint8_t>& rgb, int32_t width, int32_t height, int32_t row, int32_t column,
                     uint64_t context) override {
    TWireWriter w;
    w.I32(width).I32(height).I32(row).I32(column).U64(context).Block(rgb.data(), rgb.size());
    Send(msgDisplayPixels, w);
  }
  void TileWritten(const PSRect& rect) override {
    Send(msgTileWritten, TWireWriter().I32(rect.top).I32(rect.left).I32(rect.bottom).I32(rect.right));
  }
  bool AbortRequested() override { return shared_->Abort.load(std::memory_order_relaxed) != 0; }

  bool Send(uint32_t type, const TWireWriter& w) {
    // Without the editor there is no one to run for.
    if (!SendMessage(fd_, type, w.bytes)) _exit(3);
    return true;
  }

 private:
  int fd_;
  TRunnerShared* shared_;
};

bool ReadSetup(const std::vector<uint8_t>& payload, TSessionSetup& s) {
  TWireReader r(payload);
  s.Path = r.Text();
  s.EntryPoint = r.Text();
  s.ForeColor = r.U32();
  s.BackColor = r.U32();
  s.ExecuteLast = r.U8() != 0;
  s.HasParameters = r.U8() != 0;
  s.Parameters = r.Block();
  s.HasData = r.U8() != 0;
  s.Data = r.Block();
  s.AutoMask = r.U8() != 0;
  s.WantsDisplayPixels = r.U8() != 0;
  s.HostWindow = r.U64();
  return r.Ok();
}

void Finish(int fd, const TSessionResult& result) {
  TWireWriter w;
  w.I32(result.Outcome).I16(result.Code).Text(result.Message).Text(result.ErrorString);
  w.U8(result.HasParameters ? 1 : 0).Block(result.Parameters.data(), result.Parameters.size());
  w.U8(result.HasData ? 1 : 0).Block(result.Data.data(), result.Data.size());
  SendMessage(fd, msgFinished, w.bytes);
}

}  // namespace

int main(int argc, char** argv) {
  // The runner goes with the editor (also when the editor went before the
  // request was made: it names itself on the command line).
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (argc > 1 && std::strtol(argv[1], nullptr, 10) != long(getppid())) return 2;
  signal(SIGPIPE, SIG_IGN);

  if (argc == 5 && std::strcmp(argv[2], kLoadArgument) == 0) {
    // Whatever the library's initialisers do, they do it here.
    void* library = dlopen(argv[3], RTLD_NOW | RTLD_LOCAL);
    _exit(library && dlsym(library, argv[4]) ? 0 : 1);
  }

  struct stat st {};
  if (fstat(kSharedFd, &st) != 0 || uint64_t(st.st_size) < sizeof(TRunnerShared)) {
    std::fprintf(stderr, "vardo-plugin-runner: to be started by the editor only\n");
    return 2;
  }
  const size_t size = size_t(st.st_size);
  void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, kSharedFd, 0);
  if (block == MAP_FAILED) return 2;
  auto* shared = static_cast<TRunnerShared*>(block);
  TRunnerShared expected{};
  if (shared->Magic != kMagic || shared->Version != kVersion ||
      !SharedLayout(shared->Width, shared->Height, shared->HasMask != 0, expected) ||
      expected.TotalSize > size || expected.PictureOffset != shared->PictureOffset ||
      expected.BackupOffset != shared->BackupOffset || expected.MaskOffset != shared->MaskOffset)
    return 2;

  uint32_t type = 0;
  std::vector<uint8_t> payload;
  TSessionSetup setup;
  if (!ReceiveMessage(kSocketFd, type, payload) || type != msgStart || !ReadSetup(payload, setup)) return 2;

  auto* base = static_cast<uint8_t*>(block);
  TSessionPicture picture;
  picture.Pixels = base + shared->PictureOffset;
  picture.Backup = base + shared->BackupOffset;
  picture.Mask = shared->HasMask ? base + shared->MaskOffset : nullptr;
  picture.Width = shared->Width;
  picture.Height = shared->Height;

  TSocketLink link(kSocketFd, shared);
  TSessionResult result;
  {
    TFilterSession session(setup, picture, link);
    result = session.Run();
  }
  Finish(kSocketFd, result);
  // Whatever the plug-in left behind (threads, handlers) ends here.
  _exit(0);
}
