#pragma once
// How the map view is drawn. The web view is a Qt Quick scene; on a real GPU OpenGL draws it
// cheapest, but where OpenGL is Mesa's software rasteriser (no GPU, a virtual machine, a
// remote-desktop session) it costs a multiple of Qt Quick's own software renderer, and without
// a usable OpenGL Qt Quick draws nothing at all. The choice is made once, after the
// QApplication exists and before the first window.

#include <QString>

enum class RenderBackend { OpenGL, Software };

// What the platform says about OpenGL.
struct OpenGLProbe {
    QString platform;        // the Qt platform plugin, e.g. "xcb", "wayland", "offscreen"
    bool contextMade = false; // an OpenGL context could be created and made current
    QString renderer;        // its GL_RENDERER string
};

struct RenderChoice {
    RenderBackend backend = RenderBackend::OpenGL;
    QString reason;  // why the software renderer was chosen; empty for OpenGL
};

// True for the renderer strings of Mesa's software rasterisers (llvmpipe, softpipe, swrast).
bool IsSoftwareOpenGL(const QString& renderer);

// setting: "auto", "opengl" or "software" (ridewatch.conf's render_backend). "auto" picks the
// software renderer where OpenGL would be software or missing. A platform that shows nothing
// (offscreen, minimal) keeps Qt's own path: there is nothing on screen to draw for.
RenderChoice ChooseRenderBackend(const QString& setting, const OpenGLProbe& probe);

// Asks the running platform. Needs a QGuiApplication; makes and drops a context of its own.
OpenGLProbe ProbeOpenGL();

// Probes only when the setting leaves the choice open, puts the choice in place for the
// windows to come and, when it is not OpenGL, says so in one line on standard error.
RenderBackend PrepareRenderBackend(const QString& setting);
