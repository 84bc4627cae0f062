#pragma once
// Where the automatic upload of the current run stands.

#include <string>

namespace hv {

struct UploadState {
  enum class Kind {
    Disabled,   // the build has no upload key
    Ready,      // a key is present and nothing was uploaded for this run
    Uploading,  // the upload thread is working
    Uploaded,   // text: the receipt's id
    Failed,     // text: why the upload or its preparation failed
  };
  Kind kind = Kind::Disabled;
  std::string text;

  static UploadState disabled() { return {Kind::Disabled, {}}; }
  static UploadState ready() { return {Kind::Ready, {}}; }
  static UploadState uploading() { return {Kind::Uploading, {}}; }
  static UploadState uploaded(std::string id) { return {Kind::Uploaded, std::move(id)}; }
  static UploadState failed(std::string reason) { return {Kind::Failed, std::move(reason)}; }
  friend bool operator==(const UploadState&, const UploadState&) = default;
};

}  // namespace hv
