// webrtcbin's ICE agent as both ends of a connection set it up.
#pragma once

#include <gst/gst.h>
#ifndef GST_USE_UNSTABLE_API
#define GST_USE_UNSTABLE_API
#endif
#include <gst/webrtc/webrtc.h>

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace kestu::platform {

// Sets up the ICE agent of `webrtc` before it gathers: no router port
// mapping (peers reach each other directly or through TURN, and looking for
// a router multicasts on every network the machine has, with a discovery
// socket per connection), and candidates on `addresses` alone when any are
// given. The agent, a reference the caller drops, for more settings; null
// when webrtcbin has none.
inline GstWebRTCICE* gstIceSetUp(GstElement* webrtc, const QStringList& addresses = {})
{
    GstWebRTCICE* ice = nullptr;
    g_object_get(webrtc, "ice-agent", &ice, nullptr);
    if (!ice)
        return nullptr;
    GObject* agent = nullptr;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent"))
        g_object_get(ice, "agent", &agent, nullptr);
    if (agent) {
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(agent), "upnp"))
            g_object_set(agent, "upnp", FALSE, nullptr);
        g_object_unref(agent);
    }
    for (const QString& address : addresses) {
        gboolean added = FALSE;
        g_signal_emit_by_name(ice, "add-local-ip-address", address.toUtf8().constData(), &added);
    }
    return ice;
}

}  // namespace kestu::platform
