#include "platform/transfer_queue.h"

#include <vector>

#include "core/aligned_buffer.h"
#include "platform/windows/win32.h"

namespace hv::platform {
namespace {

constexpr DWORD kAccess = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kSharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// One overlapped open of the file, cache bypassed, with a file object of its
// own (the scratch file's handle is synchronous, and the system would carry
// out its transfers one at a time), and a completion port that hands back
// each finished transfer by its OVERLAPPED, one per slot.
class PortQueue final : public SlotQueue {
 public:
  PortQueue(TransferKind kind, unsigned depth)
      : SlotQueue(depth), kind_(kind), requests_(depth) {}

  ~PortQueue() override {
    if (in_flight_ > 0) CancelIoEx(file_.get(), nullptr);
    // The system writes into the blocks until each transfer is reported.
    while (in_flight_ > 0 && next_finished()) {
    }
  }

  std::expected<void, FileError> set_up(const ScratchFile& file) {
    file_ = win32::Handle(ReOpenFile(reinterpret_cast<HANDLE>(file.native_handle()), kAccess, kSharing,
                                     FILE_FLAG_OVERLAPPED | FILE_FLAG_NO_BUFFERING));
    if (!file_) return std::unexpected("overlapped open: " + win32::last_error_text());
    port_ = win32::Handle(CreateIoCompletionPort(file_.get(), nullptr, 0, 1));
    if (!port_) return std::unexpected("completion port: " + win32::last_error_text());
    return {};
  }

  std::expected<void, FileError> start(unsigned slot, uint64_t offset) override {
    OVERLAPPED& o = requests_[slot];
    o = OVERLAPPED{};
    o.Offset = static_cast<DWORD>(offset);
    o.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const std::span<std::byte> bytes = block(slot);
    const DWORD size = static_cast<DWORD>(bytes.size());
    const BOOL done = kind_ == TransferKind::read ? ReadFile(file_.get(), bytes.data(), size, nullptr, &o)
                                                  : WriteFile(file_.get(), bytes.data(), size, nullptr, &o);
    // A transfer finished at once is still reported through the port.
    if (!done && GetLastError() != ERROR_IO_PENDING) return std::unexpected(win32::last_error_text());
    ++in_flight_;
    return {};
  }

  std::expected<FinishedTransfer, FileError> next_finished() override {
    if (in_flight_ == 0) return std::unexpected(FileError("no transfer in flight"));
    DWORD bytes = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* o = nullptr;
    const BOOL ok = GetQueuedCompletionStatus(port_.get(), &bytes, &key, &o, INFINITE);
    // Without an OVERLAPPED the port itself failed and no transfer finished.
    if (!o) return std::unexpected("completion port: " + win32::last_error_text());
    --in_flight_;
    FinishedTransfer done{static_cast<unsigned>(o - requests_.data()), size_t{bytes}};
    if (!ok) {
      const DWORD code = GetLastError();
      if (code == ERROR_HANDLE_EOF) {
        done.bytes = 0;
      } else {
        done.bytes = std::unexpected(win32::error_text(code));
      }
    }
    return done;
  }

 private:
  TransferKind kind_;
  std::vector<OVERLAPPED> requests_;  // the system holds each until its transfer is reported
  win32::Handle file_;
  win32::Handle port_;
};

}  // namespace

std::expected<std::unique_ptr<TransferQueue>, FileError> open_system_queue(const ScratchFile& file,
                                                                           TransferKind kind, unsigned depth) {
  auto queue = std::make_unique<PortQueue>(kind, depth);
  if (auto ready = queue->set_up(file); !ready) return std::unexpected(ready.error());
  return queue;
}

}  // namespace hv::platform
