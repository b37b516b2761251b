// Watches the window from outside, as a person at the screen would: the clock starts when the
// X server takes the next key press (from any client, seen through the RECORD extension), and
// every drawing into the window's log and progress bar (reported by the DAMAGE extension) is
// read back from the server and fingerprinted. Once the window has drawn nothing more for
// QUIET_MS, its last picture of those two controls is the end of the run (the summary line in
// the log, the bar empty); the time printed is from the key press to the first picture equal to
// that one.
//
//   talvora_window_watch WINDOW_ID [QUIET_MS]
//
// Prints "ready" once it watches (then the key may be pressed), and at the end
// "summary SECONDS after the key (drawn between EARLIEST and SECONDS s; ...)". SECONDS is when
// the first picture of the end had been read back, so the end was on the screen by then;
// EARLIEST is when the picture before it was asked for, which did not show it yet. Pictures are
// read as soon as the server reports drawing, so the time is late by the report's delivery and
// one read-back (printed: a millisecond or less on a local server).
// Exits 1 when no key came, the picture never changed, or the window went away.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/record.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/form1_layout.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Picture {
    Clock::time_point noticed, asked, read;
    std::uint64_t fingerprint;
};

// The log and the progress bar under it, in the window's own coordinates (the X window is the
// client area: there is no window manager on the virtual display).
struct Area {
    int x, y, width, height;
};

Area runControls() {
    const auto& log = talvora::layout::kList2;
    const auto& bar = talvora::layout::kProgressBar1;
    return {log.left, log.top, log.width, bar.top + bar.height - log.top};
}

std::uint64_t fingerprintOf(const XImage& image) {
    std::uint64_t h = 1469598103934665603ULL;
    const int rowBytes = image.width * ((image.bits_per_pixel + 7) / 8);
    for (int y = 0; y < image.height; ++y) {
        const auto* row = reinterpret_cast<const unsigned char*>(image.data) +
                          static_cast<std::ptrdiff_t>(y) * image.bytes_per_line;
        for (int i = 0; i < rowBytes; ++i) h = (h ^ row[i]) * 1099511628211ULL;
    }
    return h;
}

bool windowGone = false;
int onXError(Display* /*display*/, XErrorEvent* /*event*/) {
    windowGone = true;
    return 0;
}

struct KeyWatch {
    bool armed = false;
    bool pressed = false;
    Clock::time_point at;
};

void onRecorded(XPointer closure, XRecordInterceptData* data) {
    auto* watch = reinterpret_cast<KeyWatch*>(closure);
    if (data->category == XRecordFromServer && data->data_len > 0 && watch->armed &&
        !watch->pressed && (data->data[0] & 0x7F) == KeyPress) {
        watch->pressed = true;
        watch->at = Clock::now();
    }
    XRecordFreeData(data);
}

double secondsBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: talvora_window_watch WINDOW_ID [QUIET_MS]\n");
        return 2;
    }
    const auto window = static_cast<Window>(std::strtoul(argv[1], nullptr, 0));
    const int quietMs = argc == 3 ? std::atoi(argv[2]) : 2000;
    Display* display = XOpenDisplay(nullptr);
    Display* control = XOpenDisplay(nullptr);
    Display* recorded = XOpenDisplay(nullptr);
    if (!display || !control || !recorded) {
        std::fprintf(stderr, "talvora_window_watch: no X display\n");
        return 2;
    }
    XSetErrorHandler(onXError);
    int damageEvent = 0, damageError = 0, major = 0, minor = 0;
    if (!XDamageQueryExtension(display, &damageEvent, &damageError) ||
        !XRecordQueryVersion(control, &major, &minor)) {
        std::fprintf(stderr, "talvora_window_watch: the X server lacks DAMAGE or RECORD\n");
        return 2;
    }

    KeyWatch keys;
    XRecordRange* range = XRecordAllocRange();
    range->device_events.first = KeyPress;
    range->device_events.last = KeyPress;
    XRecordClientSpec clients = XRecordAllClients;
    const XRecordContext context = XRecordCreateContext(control, 0, &clients, 1, &range, 1);
    XSync(control, False);
    if (!XRecordEnableContextAsync(recorded, context, onRecorded,
                                   reinterpret_cast<XPointer>(&keys))) {
        std::fprintf(stderr, "talvora_window_watch: cannot record key presses\n");
        return 2;
    }

    const Area area = runControls();
    const Damage damage = XDamageCreate(display, window, XDamageReportNonEmpty);
    std::vector<Picture> pictures;
    auto take = [&](Clock::time_point noticed) {
        Picture p{};
        p.noticed = noticed;
        p.asked = Clock::now();
        XImage* image =
            XGetImage(display, window, area.x, area.y, static_cast<unsigned>(area.width),
                      static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
        p.read = Clock::now();
        if (!image) {
            windowGone = true;
            return;
        }
        p.fingerprint = fingerprintOf(*image);
        XDestroyImage(image);
        if (pictures.empty() || pictures.back().fingerprint != p.fingerprint) pictures.push_back(p);
    };
    XSync(display, False);
    take(Clock::now());
    if (windowGone) {
        std::fprintf(stderr, "talvora_window_watch: no window 0x%lx\n", window);
        return 2;
    }
    const std::uint64_t before = pictures.back().fingerprint;
    keys.armed = true;
    XRecordProcessReplies(recorded);
    std::printf("ready\n");
    std::fflush(stdout);

    Clock::time_point lastDrawn = Clock::now();
    const auto limit = Clock::now() + std::chrono::minutes(10);
    while (!windowGone && Clock::now() < limit) {
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0},
                         {ConnectionNumber(recorded), POLLIN, 0}};
        if (XPending(display) == 0) poll(fds, 2, 50);
        XRecordProcessReplies(recorded);
        bool drawn = false;
        Clock::time_point noticed;
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == damageEvent + XDamageNotify && !drawn) {
                drawn = true;
                noticed = Clock::now();
            }
        }
        if (drawn) {
            XDamageSubtract(display, damage, None, None);
            take(noticed);
            lastDrawn = Clock::now();
        }
        if (keys.pressed &&
            Clock::now() - std::max(lastDrawn, keys.at) >= std::chrono::milliseconds(quietMs))
            break;
    }
    if (windowGone) {
        std::fprintf(stderr, "talvora_window_watch: the window went away\n");
        return 1;
    }
    if (!keys.pressed) {
        std::fprintf(stderr, "talvora_window_watch: no key was pressed\n");
        return 1;
    }
    const std::uint64_t end = pictures.back().fingerprint;
    if (end == before || pictures.back().read <= keys.at) {
        std::fprintf(stderr, "talvora_window_watch: the log and the bar did not change\n");
        return 1;
    }
    // The end picture's first showing after the key; the picture before it was read without it.
    std::size_t first = 1;
    while (pictures[first].read <= keys.at || pictures[first].fingerprint != end) ++first;
    const Clock::time_point earliest = std::max(pictures[first - 1].asked, keys.at);
    const Picture& shown = pictures[first];
    std::printf(
        "summary %.4f after the key (drawn between %.4f and %.4f s; its drawing noticed at "
        "%.4f s, read back in %.2f ms; %zu pictures)\n",
        secondsBetween(keys.at, shown.read), secondsBetween(keys.at, earliest),
        secondsBetween(keys.at, shown.read), secondsBetween(keys.at, shown.noticed),
        1000 * secondsBetween(shown.asked, shown.read), pictures.size());
    std::fflush(stdout);
    // The recording connection stays open: closing it waits for the end of a recording that
    // only the process's end stops.
    XDamageDestroy(display, damage);
    XRecordDisableContext(control, context);
    XFree(range);
    XSync(control, False);
    return 0;
}
