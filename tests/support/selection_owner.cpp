/*
 * Opens a separate X connection with a tiny input-only window that is never mapped and exists to
 * hold the selection and its properties. Each change ends with a round trip, so other clients see
 * it once the call returns.
 */
#include "tests/support/selection_owner.h"

#include <cstdlib>

namespace quorvane::testing {

SelectionOwner::SelectionOwner(std::string_view name) : connection_(xcb_connect(nullptr, nullptr)) {
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
  window_ = xcb_generate_id(connection_);
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  // The 0 (only_if_exists) makes the server create the atom if no client has used the name yet.
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      connection_, xcb_intern_atom(connection_, 0, uint16_t(name.size()), name.data()), nullptr);
  xcb_set_selection_owner(connection_, window_, atom->atom, XCB_CURRENT_TIME);
  std::free(atom);
  // A round trip: the server has made us the owner before anyone asks.
  std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

void SelectionOwner::setCardinals(std::string_view property,
                                  const std::vector<std::uint32_t>& values) {
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      connection_, xcb_intern_atom(connection_, 0, uint16_t(property.size()), property.data()),
      nullptr);
  // Replaces any earlier value; the length counts 32-bit items, not bytes.
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, atom->atom, XCB_ATOM_CARDINAL,
                      32, uint32_t(values.size()), values.data());
  std::free(atom);
  std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

SelectionOwner::~SelectionOwner() {
  // The server drops the selection's ownership along with its window.
  xcb_destroy_window(connection_, window_);
  xcb_flush(connection_);
  xcb_disconnect(connection_);
}

}  // namespace quorvane::testing
