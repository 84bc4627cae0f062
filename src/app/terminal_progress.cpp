#include "app/terminal_progress.h"

#include <fmt/format.h>

#include <cctype>

namespace hv {
namespace {

// Steps may come by the thousand; the line is redrawn at most this often,
// and the ticker redraws it this often when nothing comes.
constexpr auto kRedrawInterval = std::chrono::milliseconds(250);
constexpr auto kTickInterval = std::chrono::milliseconds(500);

// Cuts `text` to at most `width` bytes without splitting a UTF-8 sequence.
void cut_to(std::string& text, size_t width) {
  if (text.size() <= width) return;
  size_t cut = width;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
}

}  // namespace

std::string live_line_text(TaskId task, double elapsed_seconds, std::string_view step, size_t width) {
  std::string_view label = task_label(task);
  std::string tail = elapsed_text(elapsed_seconds);
  if (!step.empty()) tail += fmt::format(", {}", step);
  const size_t fixed = 2 + 4 + tail.size();  // "  " and "... "
  // The step is what moves, so a long label gives way first, at a word, as
  // long as a few words of it are left to say which task is running.
  if (fixed + label.size() > width && fixed < width) {
    const size_t room = width - fixed;
    size_t end = label.rfind(' ', room);
    // A word that is only a sign ("prefill /") would dangle before the dots.
    while (end != std::string_view::npos && end > 0 && !std::isalnum(static_cast<unsigned char>(label[end - 1]))) {
      --end;
    }
    if (end != std::string_view::npos && end >= 8) label = label.substr(0, end);
  }
  std::string text = fmt::format("  {}... {}", label, tail);
  cut_to(text, width);
  return text;
}

TerminalProgress::TerminalProgress(std::FILE* err, Form form) : err_(err), form_(form) {
  if (form_ != Form::Live) return;
  diagnostics_.emplace([this](std::string_view line) { on_diagnostic(line); });
  ticker_ = std::thread([this] { tick(); });
}

TerminalProgress::~TerminalProgress() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    if (form_ == Form::Live) clear();
  }
  wake_.notify_all();
  if (ticker_.joinable()) ticker_.join();
}

ProgressSink TerminalProgress::sink() {
  return [this](const ProgressEvent& e) { on_event(e); };
}

void TerminalProgress::on_event(const ProgressEvent& e) {
  if (form_ == Form::Silent) return;
  std::lock_guard lock(mutex_);
  if (form_ == Form::Lines) {
    // Byte for byte the lines of a run without steps.
    if (e.kind != ProgressEvent::Kind::Step) write(progress_line(e));
    return;
  }
  const Clock::time_point now = Clock::now();
  switch (e.kind) {
    case ProgressEvent::Kind::Started:
      running_ = e.task;
      started_ = now;
      step_.clear();
      draw(now);
      break;
    case ProgressEvent::Kind::Step:
      if (running_ != e.task) return;
      step_ = step_text(e);
      if (now - drawn_at_ >= kRedrawInterval) draw(now);
      break;
    case ProgressEvent::Kind::Finished: {
      clear();
      // The Started line is written now, so that the transcript reads as it
      // does in a file.
      if (running_ == e.task) write(progress_line(ProgressEvent::started(e.task)));
      write(progress_line(e));
      if (running_ == e.task) running_.reset();
      break;
    }
  }
}

void TerminalProgress::on_diagnostic(std::string_view line) {
  std::lock_guard lock(mutex_);
  clear();
  write(std::string(line) + "\n");
  if (running_) draw(Clock::now());
}

void TerminalProgress::tick() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    wake_.wait_for(lock, kTickInterval);
    if (!stopping_ && running_) draw(Clock::now());
  }
}

void TerminalProgress::draw(Clock::time_point now) {
  if (!running_) return;
  std::string text = live_line_text(*running_, std::chrono::duration<double>(now - started_).count(), step_);
  if (drawn_width_ > 0 && text == drawn_text_) return;
  // Blanks over what a longer previous line left.
  const std::string pad(drawn_width_ > text.size() ? drawn_width_ - text.size() : 0, ' ');
  write("\r" + text + pad);
  drawn_width_ = text.size();
  drawn_at_ = now;
  drawn_text_ = std::move(text);
}

void TerminalProgress::clear() {
  if (drawn_width_ == 0) return;
  write("\r" + std::string(drawn_width_, ' ') + "\r");
  drawn_width_ = 0;
  drawn_text_.clear();
}

void TerminalProgress::write(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), err_);
  std::fflush(err_);
}

}  // namespace hv
