/*
 * Draws the application's icons from SVG text built into the program; nothing is read from files.
 * Each icon is a named body. find() looks a name up, and svgText() wraps the body in a 24 × 24
 * root, expands the LINE and BOLD stroke placeholders and puts in the requested colour. pixmap()
 * renders that text into a transparent square and caches the result by name, colour, size and
 * device pixel ratio. tabbarGlyph() turns the tab bar's glyph code points into names, and has()
 * lets callers test a name before drawing.
 */
#include "common/widgets/app_icons.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

namespace {

// The root every icon shares. Its 0–24 viewBox lets bodies use 24-unit coordinates whatever the
// output size. Its fill="currentColor" paints any shape that sets no fill of its own in the
// requested colour. svgText closes this root with </g></svg>, so a body must not close it itself.
constexpr const char* kHead = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="currentColor">)";
// Replaces the placeholder LINE in a body. The fill="none" here turns an outline shape into a
// drawn line instead of a filled area. Its currentColor gets the real colour only because svgText
// expands placeholders before it substitutes colours.
constexpr const char* kLine = R"(fill="none" stroke="currentColor" stroke-width="1.3" stroke-linecap="round" stroke-linejoin="round")";
// Same attribute set as kLine, but with a 1.8-unit stroke instead of 1.3. At 24 device pixels one
// unit is one pixel, so strokes are about 1.3 and 1.8 px wide; at 48 px they double.
constexpr const char* kBold = R"(fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round")";

// One entry of the table. Both strings point at literals with static storage, so find() can hand
// out pointers into the table that stay valid for the whole run.
struct Icon {
    // Compared exactly and case-sensitively with the name callers pass to has() and pixmap().
    const char* name;
    // SVG elements without the root element; they may hold LINE, BOLD and currentColor. Any
    // literal colour a body sets, such as #FFFFFF, stays as written, so those parts change only
    // with the requested alpha, never with its hue.
    const char* body;
};

// Drawn for this application; each body is the inside of a 24 × 24 SVG.
const Icon kIcons[] = {
    {"tabbar_minimize", R"svg(<path d="M6 12.5h12" LINE/>)svg"},
    {"tabbar_maximize", R"svg(<rect x="6.5" y="6.5" width="11" height="11" rx="0.5" LINE/>)svg"},
    {"tabbar_restore", R"svg(<rect x="6" y="9" width="9" height="9" rx="0.5" LINE/><path d="M9 9V6.5h9v9h-3" LINE/>)svg"},
    {"tabbar_close", R"svg(<path d="M6.5 6.5l11 11M17.5 6.5l-11 11" LINE/>)svg"},
    {"tabbar_add", R"svg(<path d="M12 5.5v13M5.5 12h13" LINE/>)svg"},
    {"tabbar_settings",
     R"svg(<circle cx="12" cy="12" r="2.6" LINE/><circle cx="12" cy="12" r="5.6" LINE/>)svg"
     R"svg(<circle cx="12" cy="12" r="7.2" fill="none" stroke="currentColor" stroke-width="2.6" stroke-dasharray="2.4 3.25"/>)svg"},
    {"close", R"svg(<path d="M7.5 7.5l9 9M16.5 7.5l-9 9" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round"/>)svg"},
    {"arrow_drop_down", R"svg(<path d="M7 10l5 5 5-5z"/>)svg"},
    // Message boxes, banners and menus.
    {"cancel",
     R"svg(<circle cx="12" cy="12" r="10"/><path d="M8.2 8.2l7.6 7.6M15.8 8.2l-7.6 7.6" stroke="#FFFFFF" stroke-width="2.2" stroke-linecap="round"/>)svg"},
    {"check_circle",
     R"svg(<circle cx="12" cy="12" r="9" fill="none" stroke="currentColor" stroke-width="2"/>)svg"
     R"svg(<path d="M7.6 12.3l3 3 5.8-6.2" fill="none" stroke="currentColor" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/>)svg"},
    {"shield",
     R"svg(<path d="M12 1.8l8.2 3.4v5.6c0 5.1-3.5 9.7-8.2 11.3-4.7-1.6-8.2-6.2-8.2-11.3V5.2z"/>)svg"
     R"svg(<path d="M12 6.5v10" stroke="#FFFFFF" stroke-width="2" stroke-linecap="round"/>)svg"},
    {"info",
     R"svg(<circle cx="12" cy="12" r="10"/><rect x="10.9" y="10.4" width="2.2" height="7" rx="1" fill="#FFFFFF"/>)svg"
     R"svg(<circle cx="12" cy="7.4" r="1.35" fill="#FFFFFF"/>)svg"},
    {"warning",
     R"svg(<path d="M12 2.2L1.6 20.8h20.8z"/><rect x="10.9" y="9" width="2.2" height="6.4" rx="1" fill="#FFFFFF"/>)svg"
     R"svg(<circle cx="12" cy="17.8" r="1.3" fill="#FFFFFF"/>)svg"},
    {"arrow_right", R"svg(<path d="M10 7l5 5-5 5z"/>)svg"},
    // The session toolbar.
    {"pinned", R"svg(<path d="M9 3h6l-1 6 3 3v1.5h-4.2V21L12 22l-.8-1v-7.5H7V12l3-3z"/>)svg"},
    {"unpinned", R"svg(<path d="M9 3h6l-1 6 3 3v1.5h-4.2V21L12 22l-.8-1v-7.5H7V12l3-3z" LINE/>)svg"},
    {"actions_mobile",
     R"svg(<rect x="6.5" y="2.5" width="11" height="19" rx="2" LINE/><path d="M10 18.5h4M9.5 9l2.5 2.5L14.5 9" LINE/>)svg"},
    {"drag_dots",
     R"svg(<circle cx="6" cy="9.5" r="1.4"/><circle cx="10" cy="9.5" r="1.4"/><circle cx="14" cy="9.5" r="1.4"/><circle cx="18" cy="9.5" r="1.4"/>)svg"
     R"svg(<circle cx="6" cy="14.5" r="1.4"/><circle cx="10" cy="14.5" r="1.4"/><circle cx="14" cy="14.5" r="1.4"/><circle cx="18" cy="14.5" r="1.4"/>)svg"},
    {"drag_lines", R"svg(<path d="M9.5 5v14M14.5 5v14" BOLD/>)svg"},
    {"fullscreen", R"svg(<path d="M4.5 9V4.5H9M15 4.5h4.5V9M19.5 15v4.5H15M9 19.5H4.5V15" BOLD/>)svg"},
    {"fullscreen_exit", R"svg(<path d="M9 4.5V9H4.5M19.5 9H15V4.5M15 19.5V15h4.5M4.5 15H9v4.5" BOLD/>)svg"},
    {"minus", R"svg(<path d="M5.5 12h13" BOLD/>)svg"},
    {"toolbar_up", R"svg(<path d="M6.5 14.5L12 9l5.5 5.5" BOLD/>)svg"},
    {"toolbar_down", R"svg(<path d="M6.5 9.5L12 15l5.5-5.5" BOLD/>)svg"},
    {"toolbar_left", R"svg(<path d="M14.5 6.5L9 12l5.5 5.5" BOLD/>)svg"},
    {"toolbar_right", R"svg(<path d="M9.5 6.5L15 12l-5.5 5.5" BOLD/>)svg"},
    // The session toolbar's menus.
    {"display", R"svg(<rect x="3" y="4.5" width="18" height="12" rx="1.5" BOLD/><path d="M8.5 20h7M12 16.5V20" BOLD/><path d="M7 8.5h4M7 12h7" LINE/>)svg"},
    {"display_switcher", R"svg(<rect x="2.5" y="5" width="19" height="13" rx="1.5" BOLD/><path d="M9 21h6" BOLD/>)svg"},
    {"actions", R"svg(<circle cx="12" cy="12" r="3" BOLD/><path d="M12 3.5v3M12 17.5v3M3.5 12h3M17.5 12h3M6 6l2.1 2.1M15.9 15.9L18 18M6 18l2.1-2.1M15.9 8.1L18 6" BOLD/>)svg"},
    {"keyboard_mouse", R"svg(<rect x="2.5" y="7" width="13" height="9" rx="1.2" BOLD/><path d="M5 10h1M8 10h1M11 10h1M6 13h6" LINE/><rect x="17.5" y="8" width="4" height="8" rx="2" BOLD/>)svg"},
    {"voice_call", R"svg(<path d="M6.6 3.5l2.6 3.9-1.6 2.1a11 11 0 0 0 6.9 6.9l2.1-1.6 3.9 2.6-1.2 3.1C11.8 21 3 12.2 3.5 4.7z"/>)svg"},
    {"call_wait", R"svg(<path d="M6.6 3.5l2.6 3.9-1.6 2.1a11 11 0 0 0 6.9 6.9l2.1-1.6 3.9 2.6-1.2 3.1C11.8 21 3 12.2 3.5 4.7z"/><path d="M15 4.5h1.5M18 4.5h1.5M21 4.5h.5" BOLD/>)svg"},
    {"rec", R"svg(<circle cx="12" cy="12" r="8.5" BOLD/><circle cx="12" cy="12" r="4.5"/>)svg"},
    {"plus", R"svg(<path d="M12 5.5v13M5.5 12h13" BOLD/>)svg"},
    {"settings", R"svg(<circle cx="12" cy="12" r="3" BOLD/><path d="M12 3v2.5M12 18.5V21M3 12h2.5M18.5 12H21M5.6 5.6l1.8 1.8M16.6 16.6l1.8 1.8M5.6 18.4l1.8-1.8M16.6 7.4l1.8-1.8" BOLD/>)svg"},
    // The two local keyboard layouts: ISO has the tall Enter key and a key beside the left Shift.
    {"kb_layout_iso",
     R"svg(<rect x="1" y="5" width="22" height="14" rx="1.5" LINE/>)svg"
     R"svg(<path d="M3 8h2M6.5 8h2M10 8h2M13.5 8h2M17 8h1.5M3.5 11h2M7 11h2M10.5 11h2M14 11h2M3 14h1.5M6 14h2M9.5 14h2M13 14h2M7 17h10" LINE/>)svg"
     R"svg(<path d="M19.5 8h2v7.5h-1.5V11h-1z"/>)svg"},
    {"kb_layout_not_iso",
     R"svg(<rect x="1" y="5" width="22" height="14" rx="1.5" LINE/>)svg"
     R"svg(<path d="M3 8h2M6.5 8h2M10 8h2M13.5 8h2M17 8h4M3.5 11h2M7 11h2M10.5 11h2M14 11h2M3 14h4M8.5 14h2M12 14h2M15.5 14h2M7 17h10" LINE/>)svg"
     R"svg(<path d="M18 10.3h3.5v1.6H18z"/>)svg"},
    {"key",
     R"svg(<circle cx="8" cy="12" r="4.2" fill="none" stroke="currentColor" stroke-width="2"/>)svg"
     R"svg(<path d="M12.2 12H21M18 12v3.2M15.2 12v2.4" BOLD/>)svg"},
    {"chat",
     R"svg(<path d="M4 4.5h16a1.5 1.5 0 0 1 1.5 1.5v9.5a1.5 1.5 0 0 1-1.5 1.5H9l-4.5 3.8V17H4a1.5 1.5 0 0 1-1.5-1.5V6A1.5 1.5 0 0 1 4 4.5z"/>)svg"},
    {"home_sharp", R"svg(<path d="M12 3L2.5 11.5H5V21h5.5v-6h3v6H19v-9.5h2.5z"/>)svg"},
    {"home_outlined",
     R"svg(<path d="M12 3.8L3.8 11.2H5.8V20.2h4.7v-6h3v6h4.7v-9h2z" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linejoin="round"/>)svg"},
    {"build_sharp",
     R"svg(<g transform="rotate(45 12 12)"><rect x="10.4" y="10" width="3.2" height="12.5" rx="0.8"/>)svg"
     R"svg(<path d="M7.6 1.8h2.6v4.4h3.6V1.8h2.6v5.4a4.4 4.4 0 0 1-8.8 0z"/></g>)svg"},
    {"build_outlined",
     R"svg(<g transform="rotate(45 12 12)" fill="none" stroke="currentColor" stroke-width="1.5" stroke-linejoin="round">)"
     R"svg(<rect x="10.5" y="11.6" width="3" height="10.6" rx="0.8"/>)svg"
     R"svg(<path d="M7.8 2.2h2.4v4.2h3.6V2.2h2.4v5a4.2 4.2 0 0 1-8.4 0z"/></g>)svg"},
    {"support_agent",
     R"svg(<circle cx="12" cy="10.5" r="4.2"/><path d="M4.5 21.5c0-3.9 3.4-6 7.5-6s7.5 2.1 7.5 6z"/>)svg"
     R"svg(<path d="M5 11.5V10a7 7 0 0 1 14 0v3.5c0 1.2-1 2-2.2 2H13.5" fill="none" stroke="currentColor" stroke-width="1.5"/>)svg"
     R"svg(<rect x="3.5" y="9.5" width="2.8" height="4.2" rx="1"/><rect x="17.7" y="9.5" width="2.8" height="4.2" rx="1"/>)svg"},
    {"support_agent_outlined",
     R"svg(<g fill="none" stroke="currentColor" stroke-width="1.5"><circle cx="12" cy="10.5" r="3.8"/>)svg"
     R"svg(<path d="M5 21.2c0-3.5 3.1-5.4 7-5.4s7 1.9 7 5.4z" stroke-linejoin="round"/>)svg"
     R"svg(<path d="M5 11.5V10a7 7 0 0 1 14 0v3.5c0 1.2-1 2-2.2 2H13.5"/></g>)svg"
     R"svg(<rect x="3.5" y="9.5" width="2.8" height="4.2" rx="1"/><rect x="17.7" y="9.5" width="2.8" height="4.2" rx="1"/>)svg"},
    // The support desk console's panel.
    {"cloud_off",
     R"svg(<path d="M7 18.5h10.2a3.8 3.8 0 0 0 .9-7.5 6 6 0 0 0-10.6-2.3A4.9 4.9 0 0 0 7 18.5z" LINE/>)svg"
     R"svg(<path d="M3.5 3.5l17 17" BOLD/>)svg"},
    {"person", R"svg(<circle cx="12" cy="8" r="4"/><path d="M4 20.5c0-4.2 3.6-6.5 8-6.5s8 2.3 8 6.5z"/>)svg"},
    {"logout", R"svg(<path d="M10.5 4.5h-5v15h5" LINE/><path d="M14 8l4 4-4 4M18 12H9.5" LINE/>)svg"},
    {"link",
     R"svg(<g transform="rotate(-45 12 12)"><rect x="2.5" y="8.8" width="10.5" height="6.4" rx="3.2" LINE/>)svg"
     R"svg(<rect x="11" y="8.8" width="10.5" height="6.4" rx="3.2" LINE/></g>)svg"},
    {"delete", R"svg(<path d="M6.5 8h11l-1 12.5h-9z"/><path d="M4.5 5.5h15v1.6h-15zM9.5 3.5h5v1.6h-5z"/>)svg"},
    {"schedule", R"svg(<circle cx="12" cy="12" r="9"/><path d="M12 7v5.5l3.5 2" fill="none" stroke="#FFFFFF" stroke-width="1.8" stroke-linecap="round"/>)svg"},
    {"explore", R"svg(<circle cx="12" cy="12" r="8.75" BOLD/><path d="M15.5 8.5l-2 5-5 2 2-5z"/>)svg"},
    {"contacts",
     R"svg(<rect x="4.5" y="3" width="15" height="18" rx="1.5" BOLD/><circle cx="12" cy="10" r="2.6"/><path d="M7.5 17c.6-2.4 2.4-3.5 4.5-3.5s3.9 1.1 4.5 3.5z"/>)svg"},
    {"groups",
     R"svg(<circle cx="8" cy="9" r="2.8"/><circle cx="16" cy="9" r="2.8"/><path d="M2.5 18c.5-3 2.8-4.5 5.5-4.5s5 1.5 5.5 4.5zM10.5 18c.5-3 2.8-4.5 5.5-4.5s5 1.5 5.5 4.5z"/>)svg"},
    {"help",
     R"svg(<circle cx="12" cy="12" r="8.75" BOLD/><path d="M9.6 9.6a2.5 2.5 0 1 1 3.4 2.3c-.7.3-1 .8-1 1.5v.6" BOLD/><circle cx="12" cy="16.8" r="1"/>)svg"},
    {"search", R"svg(<circle cx="10.5" cy="10.5" r="5.75" BOLD/><path d="M15 15l5 5" BOLD/>)svg"},
    {"check_box_outline_blank", R"svg(<rect x="4.5" y="4.5" width="15" height="15" rx="2" BOLD/>)svg"},
    {"grid_view",
     R"svg(<rect x="4" y="4" width="7" height="7" rx="1"/><rect x="13" y="4" width="7" height="7" rx="1"/><rect x="4" y="13" width="7" height="7" rx="1"/><rect x="13" y="13" width="7" height="7" rx="1"/>)svg"},
    {"view_agenda", R"svg(<rect x="4" y="4.5" width="16" height="6.5" rx="1"/><rect x="4" y="13" width="16" height="6.5" rx="1"/>)svg"},
    {"view_list",
     R"svg(<path d="M4 6.5h2M4 12h2M4 17.5h2M9 6.5h11M9 12h11M9 17.5h11" BOLD/>)svg"},
    {"sort", R"svg(<path d="M4 7h16M4 12h10M4 17h5" BOLD/>)svg"},
    {"open_in_new", R"svg(<path d="M19 13.5V19H5V5h5.5M13.5 4.5H19.5v6M19.5 4.5L11 13" BOLD/>)svg"},
    {"tag", R"svg(<path d="M3.5 12.5V4h8.5l8.5 8.5-8.5 8.5z" BOLD/><circle cx="8" cy="8.5" r="1.5"/>)svg"},
    {"select_all",
     R"svg(<rect x="4.5" y="4.5" width="15" height="15" rx="2" BOLD/><path d="M8.5 12.5l2.5 2.5 4.5-5.5" BOLD/>)svg"},
    {"sentiment_dissatisfied",
     R"svg(<circle cx="12" cy="12" r="8.75" BOLD/><circle cx="9" cy="10" r="1.2"/><circle cx="15" cy="10" r="1.2"/><path d="M8.5 16.5c2-2 5-2 7 0" BOLD/>)svg"},
    {"star", R"svg(<path d="M12 3.5l2.6 5.6 6.1.7-4.5 4.2 1.2 6L12 17l-5.4 3 1.2-6-4.5-4.2 6.1-.7z"/>)svg"},
    {"star_border", R"svg(<path d="M12 3.5l2.6 5.6 6.1.7-4.5 4.2 1.2 6L12 17l-5.4 3 1.2-6-4.5-4.2 6.1-.7z" LINE/>)svg"},
    {"delete_forever",
     R"svg(<path d="M6.5 8h11l-1 12.5h-9z"/><path d="M4.5 5.5h15v1.6h-15zM9.5 3.5h5v1.6h-5z"/>)svg"
     R"svg(<path d="M9.75 11.5l4.5 4.5M14.25 11.5l-4.5 4.5" fill="none" stroke="#FFFFFF" stroke-width="1.5" stroke-linecap="round"/>)svg"},
    {"visibility",
     R"svg(<path d="M2.5 12s3.5-6.5 9.5-6.5 9.5 6.5 9.5 6.5-3.5 6.5-9.5 6.5S2.5 12 2.5 12z" BOLD/><circle cx="12" cy="12" r="3"/>)svg"},
    {"edit", R"svg(<path d="M4 17.2V20h2.8L16.6 10.2l-2.8-2.8z"/><path d="M15 6.2l2.8 2.8 1.6-1.6-2.8-2.8z"/>)svg"},
    {"hourglass",
     R"svg(<path d="M7 3.5h10M7 20.5h10M8 3.5v3.2l4 5.3-4 5.3v3.2M16 3.5v3.2l-4 5.3 4 5.3v3.2" LINE/>)svg"
     R"svg(<path d="M9.5 18.5h5L12 15.3z"/>)svg"},
    {"more_vert", R"svg(<circle cx="12" cy="5.5" r="1.8"/><circle cx="12" cy="12" r="1.8"/><circle cx="12" cy="18.5" r="1.8"/>)svg"},
    // The support desk console's library and technicians pages.
    {"file",
     R"svg(<path d="M6.5 2.75h7.5l4.25 4.25v13.25a1 1 0 0 1-1 1H6.5a1 1 0 0 1-1-1V3.75a1 1 0 0 1 1-1zM13.75 2.75v4.5h4.5" BOLD/>)svg"
     R"svg(<path d="M8.75 12.25h6.5M8.75 15.75h6.5" BOLD/>)svg"},
    {"certificate",
     R"svg(<rect x="2.75" y="3.75" width="18.5" height="12.5" rx="1.2" BOLD/><path d="M6 7.5h12M6 10.5h5.5" BOLD/>)svg"
     R"svg(<circle cx="16.25" cy="14" r="3.1"/><path d="M14.3 16.2l-1 5 2.95-1.5 2.95 1.5-1-5z"/>)svg"},
    {"refresh", R"svg(<path d="M18.5 12a6.5 6.5 0 1 1-1.9-4.6" BOLD/><path d="M19.25 3.75v5.75h-5.75z"/>)svg"},
    {"upload",
     R"svg(<path d="M12 15.5V4.75M7.5 9.25L12 4.75l4.5 4.5M5 15v3.75a1 1 0 0 0 1 1h12a1 1 0 0 0 1-1V15" BOLD/>)svg"},
    // The support desk console's attendance page.
    {"arrow_back", R"svg(<path d="M19.5 12H5.5M11 6.25L5.25 12 11 17.75" BOLD/>)svg"},
    {"copy",
     R"svg(<rect x="8.25" y="8.25" width="11.5" height="12.5" rx="1.5" BOLD/><path d="M15.5 5.25v-0.5a1.5 1.5 0 0 0-1.5-1.5H5.75a1.5 1.5 0 0 0-1.5 1.5v9.75a1.5 1.5 0 0 0 1.5 1.5h0.5" BOLD/>)svg"},
    {"stop", R"svg(<circle cx="12" cy="12" r="9" BOLD/><rect x="8.75" y="8.75" width="6.5" height="6.5" rx="0.8"/>)svg"},
    {"circle", R"svg(<circle cx="12" cy="12" r="8.5" BOLD/>)svg"},
    // Filled: a number is drawn over its middle.
    {"screen", R"svg(<rect x="1.9" y="3.4" width="20.2" height="14.2" rx="1.6"/><path d="M8.5 20.25h7M12 16.75v3.5" BOLD/>)svg"},
    {"screen_outlined",
     R"svg(<rect x="2.75" y="4.25" width="18.5" height="12.5" rx="1.2" BOLD/><path d="M8.5 20.25h7M12 16.75v3.5" BOLD/>)svg"},
    // Remote-desktop tabs: the tab icon, the connection's security and route, relative mouse mode.
    // Port-forward tabs.
    {"forward", R"svg(<path d="M12 4l8 8-8 8v-5H4V9h8z"/>)svg"},
    {"forward_outlined", R"svg(<path d="M12.75 5.75L19 12l-6.25 6.25V14.5h-8v-5h8z" BOLD/>)svg"},
    // Terminal tabs.
    {"terminal", R"svg(<path d="M2 4h20v16H2z"/><path d="M5.5 8.5l3.5 3-3.5 3M11 15.5h6" fill="none" stroke="#fff" stroke-width="1.8"/>)svg"},
    {"terminal_outlined",
     R"svg(<path d="M2.75 4.75h18.5v14.5H2.75z" BOLD/><path d="M5.5 8.5l3.5 3-3.5 3M11 15.5h6" BOLD/>)svg"},
    // File-transfer tabs.
    {"file_copy",
     R"svg(<path d="M8 2.5h7.5l5 5V17a1 1 0 0 1-1 1H8a1 1 0 0 1-1-1V3.5a1 1 0 0 1 1-1z"/><path d="M4 6.5v13.5a1.5 1.5 0 0 0 1.5 1.5H16" BOLD/>)svg"},
    {"file_copy_outlined",
     R"svg(<path d="M8.5 3.25h6.75l4.5 4.5v9a.75.75 0 0 1-.75.75H8.5a.75.75 0 0 1-.75-.75v-12.75a.75.75 0 0 1 .75-.75zM15 3.25v4.75h4.75" BOLD/><path d="M4 6.5v13.5a1.5 1.5 0 0 0 1.5 1.5H16" BOLD/>)svg"},
    {"desktop_windows_sharp",
     R"svg(<path d="M1.5 3h21v14h-8v2.5h2.5V22h-10v-2.5h2.5V17h-8z"/>)svg"},
    {"desktop_windows_outlined",
     R"svg(<path d="M2.5 4h19v12h-19z" fill="none" stroke="currentColor" stroke-width="1.8"/><path d="M9.5 16.5v4.3M14.5 16.5v4.3M7 21h10" stroke="currentColor" stroke-width="1.8"/>)svg"},
    // Each lock stands out 3:1 from the tab bar in both themes.
    {"secure",
     R"svg(<rect x="4.5" y="10" width="15" height="11" rx="1.6" fill="#2E8B57"/><path d="M8 10V7a4 4 0 018 0v3" fill="none" stroke="#2E8B57" stroke-width="2.2"/>)svg"},
    {"secure_relay",
     R"svg(<rect x="4.5" y="10" width="15" height="11" rx="1.6" fill="#3C8CE7"/><path d="M8 10V7a4 4 0 018 0v3" fill="none" stroke="#3C8CE7" stroke-width="2.2"/>)svg"},
    {"insecure",
     R"svg(<rect x="4.5" y="10" width="15" height="11" rx="1.6" fill="#E74C3C"/><path d="M8 10V7a4 4 0 017.6-1.6" fill="none" stroke="#E74C3C" stroke-width="2.2"/>)svg"},
    {"insecure_relay",
     R"svg(<rect x="4.5" y="10" width="15" height="11" rx="1.6" fill="#C87F0A"/><path d="M8 10V7a4 4 0 017.6-1.6" fill="none" stroke="#C87F0A" stroke-width="2.2"/>)svg"},
    {"mouse",
     R"svg(<rect x="6" y="2.5" width="12" height="19" rx="6" fill="none" stroke="currentColor" stroke-width="1.8"/><path d="M12 2.5v7" stroke="currentColor" stroke-width="1.8"/>)svg"},
    {"more_horiz", R"svg(<circle cx="5" cy="12" r="2.2"/><circle cx="12" cy="12" r="2.2"/><circle cx="19" cy="12" r="2.2"/>)svg"},
    {"keyboard_arrow_down", R"svg(<path d="M6.4 8.6L12 14.2l5.6-5.6 1.4 1.4-7 7-7-7z"/>)svg"},
    {"lock", R"svg(<rect x="5" y="10.5" width="14" height="10" rx="1.5"/><path d="M8.25 10.5V7.75a3.75 3.75 0 0 1 7.5 0v2.75" BOLD/>)svg"},
    {"visibility_off",
     R"svg(<path d="M2.5 12s3.5-6.5 9.5-6.5 9.5 6.5 9.5 6.5-3.5 6.5-9.5 6.5S2.5 12 2.5 12z" BOLD/><circle cx="12" cy="12" r="3"/>)svg"
     R"svg(<path d="M4 4l16 16" BOLD/>)svg"},
    {"email", R"svg(<rect x="3" y="5.5" width="18" height="13" rx="1.5" BOLD/><path d="M3.75 6.75L12 13l8.25-6.25" BOLD/>)svg"},
    {"error", R"svg(<circle cx="12" cy="12" r="9.5"/><path d="M12 7v6.5" stroke="#FFFFFF" stroke-width="2" stroke-linecap="round"/><circle cx="12" cy="17" r="1.2" fill="#FFFFFF"/>)svg"},
    {"device_group",
     R"svg(<rect x="2.5" y="4" width="12" height="8.5" rx="1" BOLD/><rect x="9.5" y="11.5" width="12" height="8.5" rx="1" fill="#FFFFFF" stroke="currentColor" stroke-width="1.8"/>)svg"},
    // The connection manager: the header's chat and file-log buttons, the file log's actions.
    {"keyboard",
     R"svg(<rect x="2.5" y="6" width="19" height="12" rx="1.5" BOLD/>)svg"
     R"svg(<path d="M6 9.5h1M9.5 9.5h1M13.5 9.5h1M17 9.5h1M6 12.5h1M9.5 12.5h1M13.5 12.5h1M17 12.5h1M8 15.25h8" BOLD/>)svg"},
    {"volume_up",
     R"svg(<path d="M3.5 9.25h3.75L12 5v14l-4.75-4.25H3.5z"/><path d="M15 9a4 4 0 0 1 0 6M17.5 6.5a7.5 7.5 0 0 1 0 11" BOLD/>)svg"},
    {"videocam", R"svg(<rect x="2.5" y="6.5" width="13" height="11" rx="1.5"/><path d="M16.5 10.5l5-3v9l-5-3z"/>)svg"},
    {"block", R"svg(<circle cx="12" cy="12" r="8.5" BOLD/><path d="M6 6l12 12" BOLD/>)svg"},
    {"chat2",
     R"svg(<path d="M4.5 4.75h15a1.25 1.25 0 0 1 1.25 1.25v9a1.25 1.25 0 0 1-1.25 1.25H10l-4.75 3.75v-3.75H4.5A1.25 1.25 0 0 1 3.25 15V6a1.25 1.25 0 0 1 1.25-1.25z" BOLD/>)svg"
     R"svg(<circle cx="8.25" cy="10.5" r="1.1"/><circle cx="12" cy="10.5" r="1.1"/><circle cx="15.75" cy="10.5" r="1.1"/>)svg"},
    {"file_transfer",
     R"svg(<path d="M5.5 2.75h7l4 4v4.5M12.25 2.75v4.25h4.25M9.5 21.25h-4a1 1 0 0 1-1-1V3.75" BOLD/>)svg"
     R"svg(<path d="M13 14.25h7.5M18 11.75l2.5 2.5-2.5 2.5M20.5 19.25H13M15.5 16.75l-2.5 2.5 2.5 2.5" BOLD/>)svg"},
    {"transfer",
     R"svg(<path d="M4 8.5h14.5M15 4.75l3.75 3.75L15 12.25M20 15.5H5.5M9 11.75L5.25 15.5 9 19.25" BOLD/>)svg"},
    {"send", R"svg(<path d="M3 20.5l18.5-8.5L3 3.5l.1 6.6L15 12 3.1 13.9z"/>)svg"},
    {"arrow", R"svg(<path d="M12 20V5M6 10.5l6-6 6 6" BOLD/>)svg"},
    {"create_new_folder",
     R"svg(<path d="M3 6.25a1.25 1.25 0 0 1 1.25-1.25h4.5l2 2.25h9a1.25 1.25 0 0 1 1.25 1.25v10a1.25 1.25 0 0 1-1.25 1.25H4.25A1.25 1.25 0 0 1 3 18.5z" BOLD/>)svg"
     R"svg(<path d="M12 10.5v6M9 13.5h6" BOLD/>)svg"},
    {"drive_file_move",
     R"svg(<path d="M3 6.25a1.25 1.25 0 0 1 1.25-1.25h4.5l2 2.25h9a1.25 1.25 0 0 1 1.25 1.25v10a1.25 1.25 0 0 1-1.25 1.25H4.25A1.25 1.25 0 0 1 3 18.5z" BOLD/>)svg"
     R"svg(<path d="M8 13.5h7.5M13 11l2.5 2.5-2.5 2.5" BOLD/>)svg"},
    // Sign-on providers: plain marks of our own, one letter in a rounded square.
    {"auth-default", R"svg(<circle cx="12" cy="9" r="3.5" BOLD/><path d="M5.5 20c.8-3.6 3.4-5.5 6.5-5.5s5.7 1.9 6.5 5.5" BOLD/>)svg"},
    {"auth-github", R"svg(<rect x="2" y="2" width="20" height="20" rx="5" BOLD/><text x="12" y="16.5" font-size="12" font-family="sans-serif" font-weight="bold" text-anchor="middle">G</text>)svg"},
    {"auth-gitlab", R"svg(<rect x="2" y="2" width="20" height="20" rx="5" BOLD/><text x="12" y="16.5" font-size="12" font-family="sans-serif" font-weight="bold" text-anchor="middle">L</text>)svg"},
    {"auth-google", R"svg(<rect x="2" y="2" width="20" height="20" rx="5" BOLD/><text x="12" y="16.5" font-size="12" font-family="sans-serif" font-weight="bold" text-anchor="middle">G</text>)svg"},
    {"auth-apple", R"svg(<rect x="2" y="2" width="20" height="20" rx="5" BOLD/><text x="12" y="16.5" font-size="12" font-family="sans-serif" font-weight="bold" text-anchor="middle">A</text>)svg"},
    {"auth-okta", R"svg(<rect x="2" y="2" width="20" height="20" rx="5" BOLD/><text x="12" y="16.5" font-size="12" font-family="sans-serif" font-weight="bold" text-anchor="middle">O</text>)svg"},
    {"auth-facebook", R"svg(<rect x="2" y="2" width="20" height="20" rx="5" BOLD/><text x="12" y="16.5" font-size="12" font-family="sans-serif" font-weight="bold" text-anchor="middle">F</text>)svg"},
    {"auth-azure", R"svg(<rect x="2" y="2" width="20" height="20" rx="5" BOLD/><text x="12" y="16.5" font-size="12" font-family="sans-serif" font-weight="bold" text-anchor="middle">A</text>)svg"},
    {"auth-auth0", R"svg(<rect x="2" y="2" width="20" height="20" rx="5" BOLD/><text x="12" y="16.5" font-size="12" font-family="sans-serif" font-weight="bold" text-anchor="middle">0</text>)svg"},
    {"auth-microsoft", R"svg(<rect x="2" y="2" width="20" height="20" rx="5" BOLD/><text x="12" y="16.5" font-size="12" font-family="sans-serif" font-weight="bold" text-anchor="middle">M</text>)svg"},
    {"app",
     R"svg(<rect x="1" y="1" width="22" height="22" rx="5" fill="#0071FF"/>)svg"
     R"svg(<circle cx="12" cy="12" r="6.2" fill="none" stroke="#FFFFFF" stroke-width="2.4"/>)svg"
     R"svg(<path d="M6.5 12.5c1.8-2.4 3.6 2.4 5.5 0s3.7 2.4 5.5 0" fill="none" stroke="#FFFFFF" stroke-width="1.6" stroke-linecap="round"/>)svg"},
};

// Scans the whole table in order, so the first entry with a matching name wins. A lookup costs up
// to one comparison per icon. pixmap() calls this before it checks its cache, so every request
// pays the scan, even a cached one.
const Icon* find(const QString& name)
{
    for (const Icon& icon : kIcons) {
        // QLatin1String wraps the table's name without building a QString; the names are ASCII, so
        // Latin-1 reads them unchanged.
        if (name == QLatin1String(icon.name)) {
            return &icon;
        }
    }
    // Unknown names end here: has() reports false and pixmap() returns a null pixmap.
    return nullptr;
}

// Builds the full SVG document for one icon in one colour. Example: a body <path d="..." BOLD/> in
// QColor(255, 0, 0, 128) becomes the root, then <g opacity="0.502">, then the path with kBold's
// attributes and stroke="#ff0000", then </g></svg>.
QByteArray svgText(const Icon& icon, const QColor& color)
{
    // The placeholders are uppercase, so lowercase attribute text such as stroke-linejoin never
    // matches. Neither expansion holds the other placeholder, so expanding LINE before BOLD does
    // not change the result.
    QByteArray body = QByteArray(icon.body).replace("LINE", kLine).replace("BOLD", kBold);
    // The alpha goes into a group opacity because the hex name below carries only red, green and
    // blue. The group also wraps any fixed white parts, so they fade with the icon; alpha 255
    // gives "1.000".
    QByteArray text = QByteArray(kHead) + "<g opacity=\"" + QByteArray::number(color.alphaF(), 'f', 3) + "\">" +
                      body + "</g></svg>";
    // Turns every currentColor, including those kLine and kBold just brought in, into the #rrggbb
    // name. It runs last so the expanded stroke attributes get coloured too.
    return text.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
}

} // namespace

namespace app_icons {

// Maps the six tab-bar glyph code points declared in the header to table names, so a caller
// holding a code point can ask pixmap() for the drawn icon. Any other code point gives an empty
// string, which no table name matches, so has() is false for it and pixmap() returns a null
// pixmap.
QString tabbarGlyph(char32_t codePoint)
{
    switch (codePoint) {
    case kMinimize:
        return QStringLiteral("tabbar_minimize");
    case kMaximize:
        return QStringLiteral("tabbar_maximize");
    case kRestore:
        return QStringLiteral("tabbar_restore");
    case kClose:
        return QStringLiteral("tabbar_close");
    // The new-connection glyph uses the add icon's entry; it has no name of its own.
    case kNewConnection:
        return QStringLiteral("tabbar_add");
    case kSettings:
        return QStringLiteral("tabbar_settings");
    default:
        // An unknown code point is not an error here; the caller decides what to do with no name.
        return {};
    }
}

bool has(const QString& name)
{
    // Same lookup as pixmap() without drawing, so a caller can choose another name before
    // rendering. Size and colour are not checked.
    return find(name) != nullptr;
}

// Draws the named icon as a square of size logical pixels in color, for a screen with the given
// device pixel ratio. An unknown name, or a size of zero or less, gives a null pixmap. Results are
// shared through one process-wide cache keyed on every input, so repeated calls with the same
// arguments return the stored pixmap without rendering again.
QPixmap pixmap(const QString& name, const QColor& color, int size, qreal devicePixelRatio)
{
    const Icon* icon = find(name);
    // Checked before the cache is touched, so bad requests never create entries.
    if (!icon || size <= 0) {
        return {};
    }
    // Drawing is a pure function of its inputs, so one cache serves every window.
    static QHash<QString, QPixmap> cache;
    // One pass, so no part of the key is read again as a placeholder.
    const QString key = QStringLiteral("%1|%2|%3|%4").arg(name, QString::number(color.rgba()), QString::number(size),
                                                          QString::number(devicePixelRatio));
    // A hit returns the stored pixmap; QPixmap is implicitly shared, so this copies a handle, not
    // pixels.
    if (auto it = cache.constFind(key); it != cache.constEnd()) {
        return *it;
    }
    // Device pixels, rounded up so the image never falls short of the logical size. Size 16 gives
    // 20 at ratio 1.25, 24 at 1.5, and 18 at 1.1 (17.6 rounded up).
    const int px = qCeil(size * devicePixelRatio);
    QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
    // A new QImage's pixels are uninitialised; clearing to transparent keeps whatever the icon
    // leaves unpainted see-through.
    image.fill(Qt::transparent);
    // The text is parsed again on each cache miss; the renderer lives only for this call.
    QSvgRenderer renderer(svgText(*icon, color));
    QPainter painter(&image);
    // Smooths diagonal and curved edges, which matters most at small sizes.
    painter.setRenderHint(QPainter::Antialiasing);
    // The 24-unit viewBox is stretched over the whole px square, so one unit is px / 24 device
    // pixels; at 48 px a BOLD stroke is 3.6 pixels wide.
    renderer.render(&painter, QRectF(0, 0, px, px));
    // Ending the painter first means all drawing is finished before the pixmap is made from the
    // image.
    painter.end();
    QPixmap out = QPixmap::fromImage(image);
    // With the ratio set, the pixmap reports its logical size: 20 device pixels at ratio 1.25 lay
    // out as the 16 logical pixels asked for.
    out.setDevicePixelRatio(devicePixelRatio);
    // Eviction clears the whole cache, not single entries. Once it holds more than 512 pixmaps,
    // the next miss empties it before adding its own, so it never holds more than 513.
    if (cache.size() > 512) {
        cache.clear();
    }
    // Stored under the full key, so the same icon in another colour, size or ratio is a separate
    // entry.
    cache.insert(key, out);
    return out;
}

} // namespace app_icons
