// Asks a window's program whether it answers, as a window manager does: sends
// it _NET_WM_PING again and again (the next one as soon as the last came back,
// after a short pause) and takes the time each one took to come back. Before
// each ping it also times a plain round trip to the X server, so that a slow
// server is told apart from a slow program. Prints each ping of 50 ms or more
// as it comes, with its end on the wall clock (to set beside the program's
// GUI-thread gaps), then the figures of the whole run. A measuring aid of
// scripts/window-ping.sh.
//
// Usage: window-ping WINDOW-ID SECONDS [PAUSE-MS]
// Build: cc -O2 -o window-ping window-ping.c -lxcb
#include <xcb/xcb.h>

#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { kSlowMs = 50, kGoalMs = 100, kAnswerWaitMs = 5000 };

static double now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static long long wall_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

static xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, strlen(name), name), NULL);
    const xcb_atom_t a = r ? r->atom : 0;
    free(r);
    return a;
}

static int ascending(const void* a, const void* b)
{
    const double x = *(const double*)a, y = *(const double*)b;
    return x < y ? -1 : x > y;
}

// Appends to a growing list.
static void push(double** list, int* count, int* room, double value)
{
    if (*count == *room) {
        *room = *room ? *room * 2 : 1024;
        *list = realloc(*list, sizeof(double) * *room);
        if (!*list)
            exit(1);
    }
    (*list)[(*count)++] = value;
}

static void summary(const char* what, double* times, int count)
{
    if (!count) {
        printf("%s: none\n", what);
        return;
    }
    qsort(times, count, sizeof(double), ascending);
    int over = 0;
    for (int i = 0; i < count; ++i)
        over += times[i] >= kGoalMs;
    printf("%s: %d, median %.1f ms, 99th percentile %.1f ms, worst %.1f ms; %d of %d ms or more\n", what, count,
           times[count / 2], times[(int)(count * 0.99)], times[count - 1], over, kGoalMs);
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: window-ping WINDOW-ID SECONDS [PAUSE-MS]\n");
        return 2;
    }
    const xcb_window_t window = strtoul(argv[1], NULL, 0);
    const double seconds = atof(argv[2]);
    const double pause = argc > 3 ? atof(argv[3]) : 10;
    xcb_connection_t* c = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(c)) {
        fprintf(stderr, "window-ping: no display\n");
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    // The answer goes to the root window (Qt sends it for structure and
    // substructure listeners).
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
    const xcb_atom_t protocols = atom(c, "WM_PROTOCOLS");
    const xcb_atom_t ping = atom(c, "_NET_WM_PING");
    const int fd = xcb_get_file_descriptor(c);
    double* pings = NULL;
    double* server = NULL;
    int pingCount = 0, pingRoom = 0, serverCount = 0, serverRoom = 0, lost = 0;
    const double start = now_ms();
    for (uint32_t serial = 1; now_ms() - start < seconds * 1000; ++serial) {
        const double asked = now_ms();
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), NULL));
        const double serverTook = now_ms() - asked;
        push(&server, &serverCount, &serverRoom, serverTook);

        xcb_client_message_event_t message;
        memset(&message, 0, sizeof message);
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = protocols;
        message.data.data32[0] = ping;
        message.data.data32[1] = serial; // the time stamp field, our serial
        message.data.data32[2] = window;
        xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, (const char*)&message);
        xcb_flush(c);
        const double sent = now_ms();
        int answered = 0;
        while (!answered && now_ms() - sent < kAnswerWaitMs) {
            xcb_generic_event_t* event;
            while ((event = xcb_poll_for_event(c))) {
                if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                    const xcb_client_message_event_t* m = (const xcb_client_message_event_t*)event;
                    answered |= m->type == protocols && m->data.data32[0] == ping && m->data.data32[1] == serial;
                }
                free(event);
            }
            if (xcb_connection_has_error(c)) {
                fprintf(stderr, "window-ping: the display went away\n");
                goto done;
            }
            if (!answered) {
                struct pollfd p = {fd, POLLIN, 0};
                poll(&p, 1, 5);
            }
        }
        const double took = now_ms() - sent;
        if (answered) {
            push(&pings, &pingCount, &pingRoom, took);
            if (took >= kSlowMs)
                printf("slow ping: %.1f ms ending at %lld (the server alone just before: %.1f ms)\n", took, wall_ms(),
                       serverTook);
        } else {
            ++lost;
            printf("no answer within %d ms, at %lld\n", kAnswerWaitMs, wall_ms());
        }
        if (serverTook >= kSlowMs)
            printf("slow server: %.1f ms ending at %lld\n", serverTook, wall_ms());
        fflush(stdout);
        const double until = now_ms() + pause;
        while (now_ms() < until) {
            struct pollfd p = {fd, POLLIN, 0};
            poll(&p, 1, (int)(until - now_ms()) + 1);
            xcb_generic_event_t* event;
            while ((event = xcb_poll_for_event(c)))
                free(event);
        }
    }
done:
    summary("pings answered", pings, pingCount);
    if (lost)
        printf("pings not answered within %d ms: %d\n", kAnswerWaitMs, lost);
    summary("the X server alone", server, serverCount);
    xcb_disconnect(c);
    return pingCount ? 0 : 1;
}
