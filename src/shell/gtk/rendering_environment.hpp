#pragma once

namespace quorbit::shell::gtk {

// Every web view draws without GPU compositing (web_context.cpp), so WebKit's DMA-BUF renderer,
// which carries composited frames from a web process to this one, has nothing to carry. Set up
// anyway, it starts EGL in this process as soon as the web context is made, and with it the GL
// driver (Mesa and LLVM under software GL). Turning it off keeps about 7 MB out of this process
// (bench/README.md). The switch is WebKit's own environment variable, set here for this process
// and the ones it starts; a value the user set stays. Call before any WebKit object exists.
void turn_off_dmabuf_renderer();

}  // namespace quorbit::shell::gtk
