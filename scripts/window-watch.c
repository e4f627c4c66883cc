/* Watches a window from outside, as a window manager would see it: every 10 ms it hashes the
 * pixels of a strip of the window and prints a line when they change; every 100 ms it sends the
 * window a _NET_WM_PING and prints how long the answer took.
 *
 *   cc -O2 -o window-watch window-watch.c -lX11
 *   window-watch WINDOW X Y WIDTH HEIGHT SECONDS
 *
 * Lines: "paint T HASH" and "ping T MS" (T in ms of the wall clock when the strip changed or
 * the ping was sent; MS -1 for a ping never answered). A ping is sent every 100 ms whether the
 * last one was answered or not. Answers are read as they come, so MS is exact; the strip is
 * looked at about every 10 ms. SIGTERM ends the watch early.
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

/* A window that goes away, or a strip outside it, is no reason to stop watching. */
static int IgnoreError(Display* d, XErrorEvent* e)
{
    (void)d, (void)e;
    return 0;
}

static volatile sig_atomic_t stop;

static void Stop(int signal)
{
    (void)signal;
    stop = 1;
}

static double NowMs(void)
{
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static uint64_t HashStrip(Display* d, Window w, int x, int y, int width, int height)
{
    XImage* image = XGetImage(d, w, x, y, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap);
    if (!image)
        return 0;
    uint64_t h = 1469598103934665603ull;
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col) {
            h ^= XGetPixel(image, col, row);
            h *= 1099511628211ull;
        }
    XDestroyImage(image);
    return h;
}

int main(int argc, char** argv)
{
    if (argc != 7) {
        fprintf(stderr, "usage: window-watch WINDOW X Y WIDTH HEIGHT SECONDS\n");
        return 2;
    }
    const Window w = (Window)strtoul(argv[1], NULL, 0);
    const int x = atoi(argv[2]), y = atoi(argv[3]), width = atoi(argv[4]), height = atoi(argv[5]);
    const double end = NowMs() + atof(argv[6]) * 1e3;
    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "window-watch: no display\n");
        return 1;
    }
    XSetErrorHandler(IgnoreError);
    const Window root = DefaultRootWindow(d);
    const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(d, "_NET_WM_PING", False);
    /* The answer goes to the root window, to whoever listens for its structure. */
    XSelectInput(d, root, StructureNotifyMask);

    enum { kMaxPings = 1 << 16 };
    static double sentAt[kMaxPings];
    static int answered[kMaxPings];
    uint64_t last = 0;
    long sent = 0;
    double nextPing = 0;
    signal(SIGTERM, Stop); /* ends the watch as its time would */
    while (!stop && NowMs() < end) {
        const double now = NowMs();
        const uint64_t h = HashStrip(d, w, x, y, width, height);
        if (h != last) {
            printf("paint %.1f %016llx\n", now, (unsigned long long)h);
            last = h;
        }
        if (now >= nextPing && sent + 1 < kMaxPings) {
            XEvent e = {0};
            e.xclient.type = ClientMessage;
            e.xclient.window = w;
            e.xclient.message_type = protocols;
            e.xclient.format = 32;
            e.xclient.data.l[0] = (long)ping;
            e.xclient.data.l[1] = ++sent;
            e.xclient.data.l[2] = (long)w;
            XSendEvent(d, w, False, NoEventMask, &e);
            XFlush(d);
            sentAt[sent] = now;
            nextPing = now + 100;
        }
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            const long k = e.xclient.data.l[1];
            if (e.type == ClientMessage && (Atom)e.xclient.data.l[0] == ping && k > 0 &&
                k <= sent && !answered[k]) {
                printf("ping %.1f %.1f\n", sentAt[k], NowMs() - sentAt[k]);
                answered[k] = 1;
            }
        }
        fflush(stdout);
        /* Until the next strip is due, or the answer comes. */
        struct pollfd fd = {ConnectionNumber(d), POLLIN, 0};
        poll(&fd, 1, 10);
    }
    for (long k = 1; k <= sent; ++k)
        if (!answered[k])
            printf("ping %.1f -1\n", sentAt[k]);
    XCloseDisplay(d);
    return 0;
}
