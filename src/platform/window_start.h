#pragma once
// What the main window's start asks of the system beyond the window itself:
// one window per user session, and a way to say why the window could not
// open to a user who has no terminal to read it in.

#include <string_view>

namespace hv::platform {

// Claims the main window for this process until it ends. False when another
// process of this user's session already holds it: that process's window
// (found by `window_title`) has then been brought to the front, and this
// process opens none. Always true on Linux, where the desktop decides.
bool claim_single_window(std::string_view window_title);

// Gives the claim up: the window did not open, and a later start may try.
void release_single_window();

// Shows `text` under `title` in a message box and waits for the user to
// close it (Windows, where a program started from the Start menu has no
// standard error); nothing on Linux, where the text is on standard error.
void show_start_failure(std::string_view title, std::string_view text);

}  // namespace hv::platform
