// SPDX-License-Identifier: GPL-3.0-or-later
// vok-virtual-keyboard: one keyboard and one pointer of the Wayland seat for
// as long as it runs, as physical ones are (zwp_virtual_keyboard_v1 with a
// full xkb keymap, zwlr_virtual_pointer_v1). Each line on stdin is one
// request; "ok" (or "error ...") on stdout answers it once the compositor has
// taken every event:
//   key alt+c         a combination as xdotool names it (Return, Tab, shift+Tab)
//   type C:\PROG      the text, character by character
//   click X Y W H     a left click at X, Y of an output layout W x H large
// A keyboard added and removed at every call (wtype) loses keys and drops
// modifiers for X clients; this one stays.
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <linux/input-event-codes.h>
#include <optional>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

namespace {

// Filled in by OnGlobal during the first roundtrip in main. A member left null means the
// compositor did not announce that interface; main stops without a seat or a keyboard manager, but
// goes on without pointers.
struct Globals {
    wl_seat* seat = nullptr;
    zwp_virtual_keyboard_manager_v1* manager = nullptr;
    zwlr_virtual_pointer_manager_v1* pointers = nullptr;
};

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
              uint32_t /*version*/) {
    auto* g = static_cast<Globals*>(data);
    // The first seat announced is kept and later ones are ignored. All three interfaces are bound
    // at version 1, so only requests and events of that version may be used on them.
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !g->seat)
        g->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
        g->manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        g->pointers = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
}

// Does nothing, but must exist: libwayland aborts when an event arrives for a listener entry that
// is null.
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}

// Has static lifetime because libwayland keeps the pointer to the listener and does not copy it.
const wl_registry_listener RegistryListener = {OnGlobal, OnGlobalRemove};

// Where a keysym sits in the keymap: its key and whether Shift reaches it.
struct Place {
    // The keycode as xkb counts it, which is the evdev code plus 8; Send takes the 8 off again.
    xkb_keycode_t key = 0;
    bool shift = false;
};

// Turns names and characters into keysyms, finds each one's Place in the keymap, and sends it
// through Tap, Press and Release, which all end in Send. The xkb state is a local mirror of what
// was sent, so it has to see each key event for the reported modifiers to be right. The display,
// device and keymap are borrowed; only the state is owned.
class Keyboard {
  public:
    Keyboard(wl_display* display, zwp_virtual_keyboard_v1* keyboard, xkb_keymap* keymap)
        : display_(display), keyboard_(keyboard), keymap_(keymap), state_(xkb_state_new(keymap)) {}
    // In main this runs after the keymap was unreferenced and the display disconnected. That works
    // because the state holds its own reference to the keymap and nothing here touches the
    // connection.
    ~Keyboard() { xkb_state_unref(state_); }

    // Has to succeed before any key is sent, as the protocol treats a key without a keymap as an
    // error. The text travels as a memory file whose descriptor goes with the request.
    bool SendKeymap() {
        char* text = xkb_keymap_get_as_string(keymap_, XKB_KEYMAP_FORMAT_TEXT_V1);
        // The terminating zero is counted, and the same size is written and announced.
        const size_t size = std::strlen(text) + 1;
        const int fd = memfd_create("keymap", MFD_CLOEXEC);
        const bool written = fd >= 0 && write(fd, text, size) == ssize_t(size);
        std::free(text);
        if (!written)
            return false;
        zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                       uint32_t(size));
        // Can be closed at once, since libwayland duplicated the descriptor when the request was
        // queued.
        close(fd);
        return wl_display_roundtrip(display_) >= 0;
    }

    // "ctrl+shift+Tab": the modifiers held while the last key is pressed.
    bool Combination(const std::string& combination) {
        // "ctrl+shift+Tab" becomes ctrl, shift and Tab; a name without a plus sign gives a single
        // part. The plus character always separates, so that key is asked for by its keysym name,
        // as in "ctrl+plus".
        std::vector<std::string> parts;
        size_t start = 0;
        for (size_t plus; (plus = combination.find('+', start)) != std::string::npos;
             start = plus + 1)
            parts.push_back(combination.substr(start, plus - start));
        parts.push_back(combination.substr(start));
        std::vector<xkb_keycode_t> held;
        // Runs over all parts but the last. Only the key of a modifier's place is used, not its
        // shift flag.
        for (size_t i = 0; i + 1 < parts.size(); ++i) {
            const auto modifier = PlaceOf(ModifierName(parts[i]));
            if (!modifier)
                return false;
            Press(modifier->key);
            held.push_back(modifier->key);
        }
        const auto last = PlaceOf(parts.back());
        if (!last)
            return false;
        Tap(*last);
        // Released in the reverse order of pressing: for "ctrl+shift+Tab", shift goes up before
        // ctrl.
        for (auto it = held.rbegin(); it != held.rend(); ++it)
            Release(*it);
        return wl_display_roundtrip(display_) >= 0;
    }

    // Stops at the first character the keymap has no place for; the characters before it have been
    // typed by then.
    bool Text(const std::string& text) {
        for (unsigned char c : text) {
            const xkb_keysym_t sym = xkb_utf32_to_keysym(c);
            const auto place = PlaceOf(sym);
            if (!place)
                return false;
            Tap(*place);
        }
        return wl_display_roundtrip(display_) >= 0;
    }

  private:
    // Maps the short modifier names to the left-hand keysyms. Other names pass unchanged, so a
    // keysym name such as Alt_R works too.
    static std::string ModifierName(const std::string& name) {
        if (name == "alt")
            return "Alt_L";
        if (name == "ctrl" || name == "control")
            return "Control_L";
        if (name == "shift")
            return "Shift_L";
        if (name == "super")
            return "Super_L";
        return name;
    }

    // The exact spelling is tried first because case matters: "a" and "A" are different keysyms.
    // Next comes a match without case, so "return" finds Return, and last a single character such
    // as "/", whose keysym is named "slash".
    std::optional<Place> PlaceOf(const std::string& name) {
        xkb_keysym_t sym = xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_NO_FLAGS);
        if (sym == XKB_KEY_NoSymbol)
            sym = xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_CASE_INSENSITIVE);
        if (sym == XKB_KEY_NoSymbol && name.size() == 1)
            sym = xkb_utf32_to_keysym(static_cast<unsigned char>(name[0]));
        return PlaceOf(sym);
    }

    // Searches the first layout only, from the lowest keycode up, and the plain level before the
    // shifted one. On the us layout "c" and "C" give the same key, with shift false and true. A
    // symbol found only on a higher level has no place.
    std::optional<Place> PlaceOf(xkb_keysym_t sym) {
        for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap_);
             key <= xkb_keymap_max_keycode(keymap_); ++key)
            for (xkb_level_index_t level = 0; level < 2; ++level) {
                const xkb_keysym_t* syms = nullptr;
                const int n = xkb_keymap_key_get_syms_by_level(keymap_, key, 0, level, &syms);
                for (int i = 0; i < n; ++i)
                    if (syms[i] == sym)
                        return Place{key, level == 1};
            }
        return std::nullopt;
    }

    void Tap(const Place& place) {
        const auto shift = PlaceOf("Shift_L");
        // Shift is added only if the symbol needs it and it is not already down. In "shift+A"
        // Combination holds Shift, so Tap leaves it alone; otherwise its release would lift the
        // modifier Combination still holds.
        const bool withShift = place.shift && shift && !Shifted();
        if (withShift)
            Press(shift->key);
        Press(place.key);
        Release(place.key);
        if (withShift)
            Release(shift->key);
    }

    // Asks the local state, so it knows only of keys sent through this object. The call returns a
    // negative number on failure, hence the comparison with zero.
    bool Shifted() const {
        return xkb_state_mod_name_is_active(state_, XKB_MOD_NAME_SHIFT, XKB_STATE_MODS_EFFECTIVE) >
               0;
    }

    void Press(xkb_keycode_t key) { Send(key, true); }
    void Release(xkb_keycode_t key) { Send(key, false); }

    // The key as evdev numbers it, then the modifiers as the keymap's state
    // has them after it, as a keyboard driver reports both.
    void Send(xkb_keycode_t key, bool down) {
        // For the C key, 54 in the keymap becomes 46, its evdev number.
        zwp_virtual_keyboard_v1_key(keyboard_, Now(), key - 8,
                                    down ? WL_KEYBOARD_KEY_STATE_PRESSED
                                         : WL_KEYBOARD_KEY_STATE_RELEASED);
        // Updated before the modifiers are serialized, so that pressing Shift reports Shift as
        // held in the same step.
        xkb_state_update_key(state_, key, down ? XKB_KEY_DOWN : XKB_KEY_UP);
        zwp_virtual_keyboard_v1_modifiers(
            keyboard_, xkb_state_serialize_mods(state_, XKB_STATE_MODS_DEPRESSED),
            xkb_state_serialize_mods(state_, XKB_STATE_MODS_LATCHED),
            xkb_state_serialize_mods(state_, XKB_STATE_MODS_LOCKED),
            xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE));
        // Without the flush the events would sit in the client's buffer during the pause and reach
        // the compositor together.
        wl_display_flush(display_);
        // A person's typing speed: clients read each key before the next.
        std::this_thread::sleep_for(std::chrono::milliseconds(12));
    }

    static uint32_t Now() {
        using namespace std::chrono;
        // The cast wraps after about 49.7 days of clock time; the value serves as an event
        // timestamp with no fixed starting point.
        return uint32_t(
            duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }

    wl_display* display_;
    zwp_virtual_keyboard_v1* keyboard_;
    xkb_keymap* keymap_;
    xkb_state* state_;
};

// Uses the same clock as Keyboard's Now, so pointer and key events share one time base.
uint32_t Milliseconds() {
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// "X Y W H": moved there, the left button pressed and released.
bool Click(wl_display* display, zwlr_virtual_pointer_v1* pointer, const std::string& where) {
    std::istringstream in(where);
    uint32_t x = 0, y = 0, width = 0, height = 0;
    // Refuses a missing pointer device, fewer than four numbers, and an empty layout, since the
    // position is taken as a fraction of width and height.
    if (!pointer || !(in >> x >> y >> width >> height) || width == 0 || height == 0)
        return false;
    // X 400 with W 800 lands halfway across, whatever the real size of the layout. The frame that
    // follows marks the motion as complete.
    zwlr_virtual_pointer_v1_motion_absolute(pointer, Milliseconds(), x, y, width, height);
    zwlr_virtual_pointer_v1_frame(pointer);
    wl_display_roundtrip(display);
    // The client (an X server through Xwayland) takes the pointer's arrival
    // before the press.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Press and release each get their own frame and roundtrip, so the compositor has handled the
    // press before the release is sent.
    for (uint32_t state : {WL_POINTER_BUTTON_STATE_PRESSED, WL_POINTER_BUTTON_STATE_RELEASED}) {
        zwlr_virtual_pointer_v1_button(pointer, Milliseconds(), BTN_LEFT, state);
        zwlr_virtual_pointer_v1_frame(pointer);
        wl_display_roundtrip(display);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    // The earlier roundtrips go unchecked because a broken Wayland connection stays broken, so
    // this one reports their failures too.
    return wl_display_roundtrip(display) >= 0;
}

} // namespace

int main() {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "vok-virtual-keyboard: no Wayland display\n");
        return 1;
    }
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &RegistryListener, &globals);
    // OnGlobal runs inside this call, once for each global announced; the members of globals mean
    // nothing before it.
    wl_display_roundtrip(display);
    if (!globals.seat || !globals.manager) {
        std::fprintf(stderr, "vok-virtual-keyboard: the compositor offers no virtual keyboard\n");
        return 1;
    }
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    const xkb_rule_names names = {"evdev", "pc105", "us", "", ""};
    // The same keymap is sent to the compositor and searched by PlaceOf, so the keycodes agree
    // whatever layout the machine uses.
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) {
        std::fprintf(stderr, "vok-virtual-keyboard: no keymap\n");
        return 1;
    }
    zwp_virtual_keyboard_v1* device =
        zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(globals.manager, globals.seat);
    Keyboard keyboard(display, device, keymap);
    // Stays null if the compositor has no pointer manager; click requests are then answered with
    // an error while key and type still work.
    zwlr_virtual_pointer_v1* pointer =
        globals.pointers
            ? zwlr_virtual_pointer_manager_v1_create_virtual_pointer(globals.pointers, globals.seat)
            : nullptr;
    if (!keyboard.SendKeymap())
        return 1;
    // Printed only once the keymap has been taken, and flushed by endl so that a caller reading
    // through a pipe sees it at once.
    std::cout << "ready" << std::endl;
    // Ends when stdin is closed, which is the normal way to stop the program.
    for (std::string line; std::getline(std::cin, line);) {
        bool done = false;
        if (line.rfind("key ", 0) == 0)
            done = keyboard.Combination(line.substr(4));
        else if (line.rfind("type ", 0) == 0)
            done = keyboard.Text(line.substr(5));
        else if (line.rfind("click ", 0) == 0)
            done = Click(display, pointer, line.substr(6));
        // A line with an unknown request leaves done false and is echoed after "error", like one
        // that failed.
        std::cout << (done ? "ok" : "error " + line) << std::endl;
    }
    // Every proxy goes before the connection does.
    if (pointer)
        zwlr_virtual_pointer_v1_destroy(pointer);
    if (globals.pointers)
        zwlr_virtual_pointer_manager_v1_destroy(globals.pointers);
    zwp_virtual_keyboard_v1_destroy(device);
    zwp_virtual_keyboard_manager_v1_destroy(globals.manager);
    // The plain destroy fits a seat bound at version 1, as the release request came with a later
    // version.
    wl_seat_destroy(globals.seat);
    wl_registry_destroy(registry);
    // Makes sure the destroy requests reach the compositor before the connection closes.
    wl_display_roundtrip(display);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    wl_display_disconnect(display);
    return 0;
}
