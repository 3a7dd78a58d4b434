#pragma once
// The rig tab's panadapter card showing simulator frames of 20 m (built from the
// band simulator's fixed samples, so the pictures repeat), in one theme, at the
// main window's sizes, compact and expanded, in the thermal and the daylight
// schemes: pan-<w>x<h>-<compact|expanded>-<scheme>-<theme>.png; and
// pan-hover-warning-<theme>.png with the hover read-out and a privilege warning;
// pan-spots-<w>x<h>-<compact|expanded>-<theme>.png: twenty labelled spots with
// the hover read-out over one (pan-spots-warning-<theme>.png beside the
// privilege warning);
// pan-strip-<w>x<h>-<scheme>-<theme>.png: the simulator running with the
// adapter-settings strip open; pan-rtltcp-<w>x<h>-<scheme>-<theme>.png: the same
// for the rtl_tcp entry streaming from the tests' loopback server, bias-T on;
// pan-reconnect-<theme>.png: the device list dropped down with the reconnect
// entry of a remembered stick that is not plugged in.
#include <QString>

namespace Screenshot {

bool SavePanadapterCard(const QString& AFolder, bool AIsDark);

} // namespace Screenshot
