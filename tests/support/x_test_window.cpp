// A plain X client window for window-manager tests, in a process of its own:
//   x_test_window [--class instance,Class] [--title T] [--geometry WxH+X+Y] [--min WxH]
//                 [--shadow l,r,t,b] [--dock top-height] [--maximized]
// Prints the window id ("0x...") once it has asked for the window to be mapped, then serves
// events until killed.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The atom is created if the server does not know it yet. Each call waits for a round trip, and a
// failed one gives XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
  const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(r);
  return a;
}

// Serves any property made of 32-bit items, atoms and size hints included; the count passed on is
// in items, not bytes.
void setCardinals(xcb_connection_t* c, xcb_window_t w, const char* name, xcb_atom_t type,
                  const std::vector<std::uint32_t>& values) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, name), type, 32, values.size(),
                      values.data());
}

}  // namespace

int main(int argc, char** argv) {
  // WM_CLASS holds the instance and then the class, each ended by a NUL. The NULs are appended as
  // characters because appending a string literal would drop them.
  std::string wmClass = "x_test_window";
  wmClass += '\0';
  wmClass += "XTestWindow";
  wmClass += '\0';
  std::string title = "Test window";
  int x = 50, y = 50, width = 400, height = 300, minW = 0, minH = 0, dockHeight = 0;
  // A negative first value means that no shadow was asked for, so "--shadow 0,0,0,0" still counts
  // as given.
  int shadow[4] = {-1, 0, 0, 0};
  bool maximized = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option at the end of the line gets an empty value, which leaves the numbers read by
    // sscanf at their defaults.
    const char* value = i + 1 < argc ? argv[i + 1] : "";
    if (arg == "--class") {
      wmClass = value;
      wmClass[wmClass.find(',')] = '\0';
      wmClass += '\0';
      ++i;
    } else if (arg == "--title") {
      title = value;
      ++i;
    } else if (arg == "--geometry") {
      // Fields that are absent keep their defaults: "500x400" sets the size and leaves the
      // position at 50, 50.
      std::sscanf(value, "%dx%d+%d+%d", &width, &height, &x, &y);
      ++i;
    } else if (arg == "--min") {
      std::sscanf(value, "%dx%d", &minW, &minH);
      ++i;
    } else if (arg == "--shadow") {
      std::sscanf(value, "%d,%d,%d,%d", &shadow[0], &shadow[1], &shadow[2], &shadow[3]);
      ++i;
    } else if (arg == "--dock") {
      dockHeight = std::atoi(value);
      ++i;
    } else if (arg == "--maximized") {
      maximized = true;
    }
  }

  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(c)) return 1;
  auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
  // DISPLAY may name a screen other than the first, and the window has to go on that one's root.
  for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&it);
  xcb_screen_t* screen = it.data;

  const xcb_window_t w = xcb_generate_id(c);
  // The values must follow the order of the mask bits, lowest first: background pixel, then event
  // mask.
  const std::uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, x, y, width, height, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                      wmClass.size(), wmClass.data());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"),
                      8, title.size(), title.data());
  // The same number that the parent gets from TestWindow::pid(), so a test can match a window to
  // its process.
  setCardinals(c, w, "_NET_WM_PID", XCB_ATOM_CARDINAL, {static_cast<std::uint32_t>(getpid())});
  // WM_NORMAL_HINTS: program-specified position and size, and an optional minimum size.
  std::vector<std::uint32_t> hints(18, 0);
  // The flags say which fields count: 12 without a minimum size, 28 with one.
  hints[0] = 4 | 8 | (minW > 0 ? 16 : 0);  // PPosition | PSize | PMinSize
  hints[1] = x, hints[2] = y, hints[3] = width, hints[4] = height;
  hints[5] = minW, hints[6] = minH;
  setCardinals(c, w, "WM_NORMAL_HINTS", atom(c, "WM_SIZE_HINTS"), hints);
  if (shadow[0] >= 0) {
    // What a GTK window with its own decorations does: no frame, a shadow inside the window.
    setCardinals(c, w, "_GTK_FRAME_EXTENTS", XCB_ATOM_CARDINAL,
                 {std::uint32_t(shadow[0]), std::uint32_t(shadow[1]), std::uint32_t(shadow[2]),
                  std::uint32_t(shadow[3])});
    // The 2 marks the decorations field as valid, and the 0 in the third place asks for none.
    setCardinals(c, w, "_MOTIF_WM_HINTS", atom(c, "_MOTIF_WM_HINTS"), {2, 0, 0, 0, 0});
  }
  if (dockHeight > 0) {
    setCardinals(c, w, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM, {atom(c, "_NET_WM_WINDOW_TYPE_DOCK")});
    // The twelve values are four edge widths followed by a start and end for each edge. Index 2 is
    // the top edge, and 8 and 9 are its first and last column, both inclusive. A dock of 30 at
    // "1280x30+1280+0" reserves 30 pixels over columns 1280 to 2559.
    std::vector<std::uint32_t> strut(12, 0);
    strut[2] = dockHeight;
    strut[8] = x, strut[9] = x + width - 1;
    setCardinals(c, w, "_NET_WM_STRUT_PARTIAL", XCB_ATOM_CARDINAL, strut);
  }
  if (maximized) {
    // Set before mapping, since a window manager reads the initial state when it takes the window
    // on; later changes go through client messages.
    setCardinals(c, w, "_NET_WM_STATE", XCB_ATOM_ATOM,
                 {atom(c, "_NET_WM_STATE_MAXIMIZED_VERT"), atom(c, "_NET_WM_STATE_MAXIMIZED_HORZ")});
  }
  // Mapping comes after all the properties, so the window manager finds them complete.
  xcb_map_window(c, w);
  xcb_flush(c);

  std::printf("0x%x\n", w);
  // Stdout is buffered when it is a pipe, and this process then blocks on events, so without the
  // flush the parent would not see the id.
  std::fflush(stdout);
  while (xcb_generic_event_t* event = xcb_wait_for_event(c)) std::free(event);
  // Reached when the connection to the server is lost, as xcb_wait_for_event then returns null.
  return 0;
}
