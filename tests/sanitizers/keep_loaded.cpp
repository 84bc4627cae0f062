// Compiled into the sanitizer build of the test programs that load Vulkan.
//
// Nothing is ever unloaded there. The Vulkan loader unloads its layers and
// drivers when the last instance goes; a leak inside one of them would then
// be reported against an unknown module, which no suppression can name. Kept
// loaded, their leaks carry their library's name (see lsan.supp). Programs
// without Vulkan unload as usual.

extern "C" {

__attribute__((used, visibility("default"))) int dlclose(void*) { return 0; }
}
