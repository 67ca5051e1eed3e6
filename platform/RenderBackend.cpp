/*
 * Decides between OpenGL and Qt Quick's software renderer and applies the result.
 * PrepareRenderBackend() gathers an OpenGLProbe, running ProbeOpenGL() only for "auto", and passes
 * it to ChooseRenderBackend(), which touches no platform state and so can be tried with made-up
 * probes. It must run before the first Qt Quick window, because the graphics API cannot be changed
 * after that.
 */
#include "platform/RenderBackend.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <cstdio>

namespace {

bool ShowsNothing(const QString& platform)
{
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

} // namespace

bool IsSoftwareOpenGL(const QString& renderer)
{
    // "llvmpipe (LLVM 15.0.6, 256 bits)", "softpipe", "Mesa X11 swrast" and the older
    // "Software Rasterizer".
    for (const char* name : {"llvmpipe", "softpipe", "swrast", "software rasterizer"}) {
        if (renderer.contains(QLatin1String(name), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

RenderChoice ChooseRenderBackend(const QString& setting, const OpenGLProbe& probe)
{
    if (setting == QLatin1String("opengl"))
        return {};
    if (setting == QLatin1String("software"))
        return {RenderBackend::Software, QStringLiteral("render_backend=software")};
    // Must come before the contextMade test: ProbeOpenGL() makes no context on these platforms,
    // which would otherwise read as missing OpenGL.
    if (ShowsNothing(probe.platform))
        return {};
    if (!probe.contextMade)
        return {RenderBackend::Software, QStringLiteral("no usable OpenGL")};
    if (IsSoftwareOpenGL(probe.renderer))
        return {RenderBackend::Software, QStringLiteral("OpenGL here is drawn by the CPU (%1)").arg(probe.renderer)};
    return {};
}

OpenGLProbe ProbeOpenGL()
{
    OpenGLProbe probe;
    probe.platform = QGuiApplication::platformName();
    if (ShowsNothing(probe.platform))
        return probe;
    QOpenGLContext context;
    if (!context.create())
        return probe;
    QOffscreenSurface surface;
    // The surface takes the format the context really got, since makeCurrent() needs the two to be
    // compatible.
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return probe;
    probe.contextMade = true;
    // Without a string the renderer stays empty, matches no software name, and OpenGL is kept.
    if (const GLubyte* renderer = context.functions()->glGetString(GL_RENDERER))
        probe.renderer = QString::fromLatin1(reinterpret_cast<const char*>(renderer));
    context.doneCurrent();
    return probe;
}

RenderBackend PrepareRenderBackend(const QString& setting)
{
    OpenGLProbe probe;
    // For "opengl" and "software" the choice falls before the probe is looked at, so no context is
    // made.
    probe.platform = QGuiApplication::platformName();
    if (setting == QLatin1String("auto"))
        probe = ProbeOpenGL();
    const RenderChoice choice = ChooseRenderBackend(setting, probe);
    if (choice.backend == RenderBackend::Software) {
        // The browser library follows the scene graph: with the software renderer it draws
        // and composites the page without OpenGL as well.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        std::fprintf(stderr, "ridewatch: %s; the map view is drawn by Qt Quick's software renderer\n",
                     qPrintable(choice.reason));
    }
    return choice.backend;
}
