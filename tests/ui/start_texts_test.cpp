#include "ui/start_texts.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

TEST(StartTexts, GlVersionNumberFromTheDriversText) {
  struct Case {
    const char* text;
    const char* number;
  };
  const Case cases[] = {
      {"1.1 Mesa 22.3.6", "1.1"},
      {"4.6.0 NVIDIA 535.54", "4.6"},
      {"3.0", "3.0"},
      {"10.12 Build", "10.12"},
      {"OpenGL ES 3.2 Mesa", ""},  // not a desktop version string
      {"1.", ""},
      {".1", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(gl_version_number(c.text), c.number) << c.text;
}

TEST(StartTexts, WindowFailureSaysWhatTheDriverOffersOrWhatFailed) {
  struct Case {
    const char* error;
    const char* offered;
    const char* text;
  };
  const Case cases[] = {
      {"WGL: Driver does not support OpenGL version 3.0", "1.1",
       "This computer's graphics driver offers OpenGL 1.1; the window needs OpenGL 3.0. Install the graphics driver, "
       "or run `zembrik-holvane --cli` from a terminal."},
      {"WGL: Driver does not support OpenGL version 3.0", "2.1",
       "This computer's graphics driver offers OpenGL 2.1; the window needs OpenGL 3.0. Install the graphics driver, "
       "or run `zembrik-holvane --cli` from a terminal."},
      // A driver new enough that failed for another reason, and one that
      // could not even say: the window system's own words.
      {"WGL: Failed to make context current: The handle is invalid. ", "4.6",
       "The window could not open: WGL: Failed to make context current: The handle is invalid. Install or update "
       "the graphics driver, or run `zembrik-holvane --cli` from a terminal."},
      {"Win32: Failed to register window class", "",
       "The window could not open: Win32: Failed to register window class. Install or update the graphics driver, "
       "or run `zembrik-holvane --cli` from a terminal."},
      {"", "", "The window could not open: the window system gave no reason. Install or update the graphics driver, "
               "or run `zembrik-holvane --cli` from a terminal."},
  };
  for (const Case& c : cases) EXPECT_EQ(window_failure_text(c.error, c.offered), c.text) << c.error;
}

}  // namespace
}  // namespace hv
