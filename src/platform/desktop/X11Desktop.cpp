/*
 * Talks to the window manager over the X connection Qt already holds, which connection() fetches.
 * Each public function checks that connection and answers empty or zero without it. Atoms are
 * interned once and cached, and the root window comes from the screen number in DISPLAY.
 * netWmState, addStatesBeforeMap and requestStates read, merge and request _NET_WM_STATE entries.
 * panelAreas turns dock clients and the tray owner into rectangles in root coordinates.
 * TrayManagerWatch widens the root's event mask, follows the tray selection owner, and emits
 * changed() when a tray appears or its window is destroyed.
 */
#include "platform/desktop/X11Desktop.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHash>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace X11Desktop {

namespace {

xcb_connection_t *connection()
{
    // Null before a QGuiApplication exists; nativeInterface below is null when the platform plugin
    // is not xcb, so both cases give no connection.
    if (!qGuiApp)
        return nullptr;
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The screen number of the display the program was started on (":0.1" is
// screen 1); Qt connects to the same default screen.
int screenNumber()
{
    const QByteArray display = qgetenv("DISPLAY");
    const int colon = display.lastIndexOf(':');
    // The dot is searched only after the last colon, so a dotted host name is not taken as a
    // screen: "a.b:0" gives colon 3, no dot after it, and screen 0, while "host:0.1" gives 1.
    const int dot = display.indexOf('.', colon + 1);
    if (colon < 0 || dot < 0)
        return 0;
    bool ok = false;
    const int number = display.mid(dot + 1).toInt(&ok);
    return ok && number >= 0 ? number : 0;
}

xcb_screen_t *screen(xcb_connection_t *c)
{
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Stops on the last screen rather than running past the list: with 3 screens and number 5 it
    // advances twice (rem 3→2→1) and returns the third.
    for (int n = screenNumber(); n > 0 && it.rem > 1; --n)
        xcb_screen_next(&it);
    return it.data;
}

// EWMH values: _NET_WM_STATE_ADD, and source indication 1 for a normal application.
constexpr std::uint32_t kNetWmStateAdd = 1;
constexpr std::uint32_t kSourceApplication = 1;

} // namespace

bool available()
{
    return connection() != nullptr;
}

std::uint32_t atom(const char *name)
{
    xcb_connection_t *c = connection();
    if (!c)
        return XCB_ATOM_NONE;
    // Only successful interns are cached, so a name that failed once is asked for again on the
    // next call.
    static QHash<QByteArray, std::uint32_t> known;
    const QByteArray key(name);
    const auto found = known.constFind(key);
    if (found != known.cend())
        return *found;
    // only_if_exists is 0, so the server creates the atom if it does not exist yet.
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const std::uint32_t value = reply ? reply->atom : std::uint32_t(XCB_ATOM_NONE);
    std::free(reply);
    if (value != XCB_ATOM_NONE)
        known.insert(key, value);
    return value;
}

std::uint32_t rootWindow()
{
    xcb_connection_t *c = connection();
    xcb_screen_t *s = c ? screen(c) : nullptr;
    return s ? s->root : 0;
}

QList<std::uint32_t> netWmState(std::uint32_t window)
{
    QList<std::uint32_t> states;
    xcb_connection_t *c = connection();
    if (!c || !window)
        return states;
    // The length is in 32-bit units, so at most 1024 atoms are read; a property of another type or
    // format gives an empty list.
    const xcb_get_property_cookie_t cookie
        = xcb_get_property(c, 0, window, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 1024);
    xcb_get_property_reply_t *reply = xcb_get_property_reply(c, cookie, nullptr);
    if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
        const auto *atoms = static_cast<const std::uint32_t *>(xcb_get_property_value(reply));
        // The value length is in bytes, hence the division into 32-bit atoms.
        const int count = xcb_get_property_value_length(reply) / 4;
        for (int i = 0; i < count; ++i)
            states << atoms[i];
    }
    std::free(reply);
    return states;
}

void addStatesBeforeMap(std::uint32_t window, const QList<std::uint32_t> &states)
{
    xcb_connection_t *c = connection();
    if (!c || !window)
        return;
    // Keep what is there: Qt merges its own states into the same property
    // when it maps the window.
    QList<std::uint32_t> merged = netWmState(window);
    // Existing states stay first and duplicates are skipped: existing {A} with {B, A, C} becomes
    // {A, B, C}.
    for (std::uint32_t state : states) {
        if (!merged.contains(state))
            merged << state;
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                        std::uint32_t(merged.size()), merged.constData());
    // Flushed so the property reaches the server before Qt maps the window.
    xcb_flush(c);
}

void requestStates(std::uint32_t window, const QList<std::uint32_t> &states)
{
    xcb_connection_t *c = connection();
    if (!c || !window)
        return;
    // One message carries two states.
    for (int i = 0; i < states.size(); i += 2) {
        // Each message takes a pair from the list, the second slot 0 when the count is odd: three
        // states send (s0, s1) then (s2, 0).
        xcb_client_message_event_t event;
        std::memset(&event, 0, sizeof event);
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("_NET_WM_STATE");
        event.data.data32[0] = kNetWmStateAdd;
        event.data.data32[1] = states[i];
        event.data.data32[2] = i + 1 < states.size() ? states[i + 1] : 0;
        event.data.data32[3] = kSourceApplication;
        // EWMH requires the request on the root window with these masks, where the window manager
        // listens for redirected structure changes.
        xcb_send_event(c, 0, rootWindow(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&event));
    }
    xcb_flush(c);
}

std::uint32_t trayManager()
{
    xcb_connection_t *c = connection();
    if (!c)
        return 0;
    // One selection per screen, for example _NET_SYSTEM_TRAY_S0 on screen 0.
    const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(screenNumber());
    const xcb_get_selection_owner_cookie_t cookie = xcb_get_selection_owner(c, atom(name.constData()));
    xcb_get_selection_owner_reply_t *reply = xcb_get_selection_owner_reply(c, cookie, nullptr);
    // 0 when the selection has no owner or the request failed.
    const std::uint32_t owner = reply ? reply->owner : 0;
    std::free(reply);
    return owner;
}

namespace {

QList<std::uint32_t> windowList(xcb_connection_t *c, std::uint32_t window, const char *property, xcb_atom_t type)
{
    QList<std::uint32_t> values;
    const xcb_get_property_cookie_t cookie = xcb_get_property(c, 0, window, atom(property), type, 0, 4096);
    xcb_get_property_reply_t *reply = xcb_get_property_reply(c, cookie, nullptr);
    if (reply && reply->format == 32 && reply->type == type) {
        const auto *data = static_cast<const std::uint32_t *>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / 4;
        for (int i = 0; i < count; ++i)
            values << data[i];
    }
    std::free(reply);
    return values;
}

// Viewable means the window and all its ancestors are mapped, so an unmapped panel or tray adds
// nothing.
bool isViewable(xcb_connection_t *c, std::uint32_t window)
{
    xcb_get_window_attributes_reply_t *reply
        = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return viewable;
}

// The window as the root's child that holds it (its frame, for a managed
// window), or 0.
std::uint32_t topLevelOf(xcb_connection_t *c, std::uint32_t window, std::uint32_t root)
{
    std::uint32_t at = window;
    // The walk gives up after 32 levels and answers 0.
    for (int depth = 0; depth < 32; ++depth) {
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, at), nullptr);
        if (!tree)
            return 0;
        const std::uint32_t parent = tree->parent;
        std::free(tree);
        // A parent of 0 means `at` is a root itself; otherwise the walk stops at the child
        // directly under the root.
        if (parent == root || parent == 0)
            return at;
        at = parent;
    }
    return 0;
}

QRect rootGeometry(xcb_connection_t *c, std::uint32_t window, std::uint32_t root)
{
    // Size from the geometry, position from translating the window's origin into root coordinates;
    // a failed request gives an empty rectangle.
    xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    if (!geometry)
        return {};
    const QSize size(geometry->width, geometry->height);
    std::free(geometry);
    xcb_translate_coordinates_reply_t *at
        = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr);
    if (!at)
        return {};
    const QRect rect(QPoint(at->dst_x, at->dst_y), size);
    std::free(at);
    return rect;
}

} // namespace

QList<QRect> panelAreas()
{
    QList<QRect> areas;
    xcb_connection_t *c = connection();
    const std::uint32_t root = rootWindow();
    if (!c || !root)
        return areas;
    const auto add = [&areas, c, root](std::uint32_t window) {
        if (!window || !isViewable(c, window))
            return;
        const QRect rect = rootGeometry(c, topLevelOf(c, window, root), root);
        // A tray may own its selection with a tiny window of no size on screen.
        if (rect.width() > 1 && rect.height() > 1 && !areas.contains(rect))
            areas << rect;
    };
    const std::uint32_t dock = atom("_NET_WM_WINDOW_TYPE_DOCK");
    const QList<std::uint32_t> clients = windowList(c, root, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW);
    for (const std::uint32_t client : clients) {
        // One property request per client; only windows typed as docks count.
        if (windowList(c, client, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM).contains(dock))
            add(client);
    }
    // A tray embedded in a panel resolves to the panel's frame and the same rectangle, which the
    // contains check drops.
    add(trayManager());
    return areas;
}

// --- TrayManagerWatch ---------------------------------------------------------

TrayManagerWatch::TrayManagerWatch(QObject *parent)
    : QObject(parent)
{
    xcb_connection_t *c = connection();
    if (!c)
        return;
    // Kept to match data32[1] of MANAGER messages against this screen's tray selection.
    m_selection = atom(("_NET_SYSTEM_TRAY_S" + QByteArray::number(screenNumber())).constData());
    m_managerAtom = atom("MANAGER");
    // A new tray announces itself with a MANAGER message to the root window,
    // which reaches clients that listen for structure changes there. Add that
    // to what Qt already listens for.
    const std::uint32_t root = rootWindow();
    xcb_get_window_attributes_reply_t *attributes
        = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, root), nullptr);
    if (attributes) {
        // ORed with the mask this client already selects, since a replacement would cut off events
        // Qt relies on.
        const std::uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
        std::free(attributes);
    }
    // Picks up a tray that is already running before any MANAGER message arrives.
    followManager();
    QCoreApplication::instance()->installNativeEventFilter(this);
}

TrayManagerWatch::~TrayManagerWatch()
{
    // The application may already be destroyed when this object goes.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void TrayManagerWatch::followManager()
{
    xcb_connection_t *c = connection();
    // Cleared to 0 when no tray owns the selection, which disables the destroy check.
    m_manager = trayManager();
    if (!c || !m_manager)
        return;
    // Its window's end tells that the tray ended.
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // Selecting StructureNotify on the owner's window is what delivers its DestroyNotify here.
    xcb_change_window_attributes(c, m_manager, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
}

bool TrayManagerWatch::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // Clearing the top bit accepts events sent with SendEvent, which is how MANAGER messages
    // arrive.
    switch (event->response_type & ~0x80) {
    case XCB_CLIENT_MESSAGE: {
        const auto *cm = reinterpret_cast<const xcb_client_message_event_t *>(event);
        // Only the announcement of this screen's tray selection counts; followManager then
        // re-reads the owner and watches its window.
        if (cm->type == m_managerAtom && cm->format == 32 && cm->data.data32[1] == m_selection) {
            followManager();
            Q_EMIT changed();
        }
        break;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto *dn = reinterpret_cast<const xcb_destroy_notify_event_t *>(event);
        // Only the current owner's destruction counts, and only once, because m_manager is
        // cleared.
        if (m_manager && dn->window == m_manager) {
            m_manager = 0;
            Q_EMIT changed();
        }
        break;
    }
    default:
        break;
    }
    // Never consumes an event, so Qt still handles every one it sees.
    return false;
}

} // namespace X11Desktop
