/* Start-up probe: starts a program, watches the X screen for its first rendered frame and
 * then measures the resident memory of the program and of every process it started.
 *
 *   probe [--settle-ms N] [--timeout-ms N] [--trace] -- PROGRAM [ARGS...]
 *
 * "First rendered frame" is the first screen sample on which some pixel has a colour that
 * was not on the screen before the program started and is not one of the colours that a
 * window shows before its page paints (white, and GTK's window background). Both programs
 * of the benchmark are timed this same way, so the method's own delay cancels in the ratio.
 *
 * Prints one line: "first_frame_ms=F rss_kib=R pss_kib=P processes=N", or a line starting
 * "probe:" on stderr and exit status 1 when the program exits or shows nothing in time. */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

enum { kMaxKnown = 4096, kStride = 3, kPollMicros = 2000, kMaxProcs = 64 };

/* Colours a window shows before its page has painted: white (the web view's default
 * background) and the window background of GTK's default theme. */
static const uint32_t kBlankColours[] = {0xffffff, 0xf6f5f4};

static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec * 1000.0 + (double)ts.tv_nsec / 1e6;
}

typedef struct {
  uint32_t colours[kMaxKnown];
  int count;
} ColourSet;

static bool set_has(const ColourSet* set, uint32_t colour) {
  for (int i = 0; i < set->count; ++i) {
    if (set->colours[i] == colour) {
      return true;
    }
  }
  return false;
}

static void set_add(ColourSet* set, uint32_t colour) {
  if (set->count < kMaxKnown && !set_has(set, colour)) {
    set->colours[set->count++] = colour;
  }
}

/* The screen is read through shared memory: a plain XGetImage of a full screen costs tens of
 * milliseconds under Xvfb, which would blur the measurement and load the machine. */
typedef struct {
  XImage* image;
  XShmSegmentInfo segment;
} Screen32;

static bool screen_open(Display* display, Screen32* screen) {
  int number = DefaultScreen(display);
  if (!XShmQueryExtension(display) || DefaultDepth(display, number) != 24) {
    return false;
  }
  screen->image = XShmCreateImage(display, DefaultVisual(display, number), 24, ZPixmap, NULL, &screen->segment,
                                  (unsigned)DisplayWidth(display, number), (unsigned)DisplayHeight(display, number));
  if (screen->image == NULL || screen->image->bits_per_pixel != 32) {
    return false;
  }
  screen->segment.shmid = shmget(IPC_PRIVATE, (size_t)screen->image->bytes_per_line * (size_t)screen->image->height,
                                 IPC_CREAT | 0600);
  if (screen->segment.shmid < 0) {
    return false;
  }
  screen->segment.shmaddr = screen->image->data = shmat(screen->segment.shmid, NULL, 0);
  screen->segment.readOnly = False;
  bool attached = XShmAttach(display, &screen->segment);
  XSync(display, False);
  /* Marked for removal now, so that the segment goes with the probe however it ends. */
  shmctl(screen->segment.shmid, IPC_RMID, NULL);
  return attached;
}

static bool screen_grab(Display* display, Screen32* screen) {
  return XShmGetImage(display, DefaultRootWindow(display), screen->image, 0, 0, AllPlanes);
}

static uint32_t pixel(const XImage* image, int x, int y) {
  const uint32_t* row = (const uint32_t*)(image->data + (size_t)y * (size_t)image->bytes_per_line);
  return row[x] & 0xffffff;
}

/* Counts the sampled pixels whose colour is neither known from before nor blank. */
static long count_new_pixels(const XImage* image, const ColourSet* known, uint32_t* example) {
  long found = 0;
  for (int y = 0; y < image->height; y += kStride) {
    for (int x = 0; x < image->width; x += kStride) {
      uint32_t colour = pixel(image, x, y);
      if (!set_has(known, colour)) {
        if (found == 0) {
          *example = colour;
        }
        ++found;
      }
    }
  }
  return found;
}

static int parent_of(pid_t pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
  FILE* file = fopen(path, "r");
  if (file == NULL) {
    return -1;
  }
  char buffer[1024];
  size_t length = fread(buffer, 1, sizeof buffer - 1, file);
  fclose(file);
  buffer[length] = '\0';
  /* The command name may hold spaces and parentheses: the fields start after the last ')'. */
  char* close = strrchr(buffer, ')');
  int parent = -1;
  if (close == NULL || sscanf(close + 1, " %*c %d", &parent) != 1) {
    return -1;
  }
  return parent;
}

static long status_kib(pid_t pid, const char* file_name, const char* key) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/%s", (int)pid, file_name);
  FILE* file = fopen(path, "r");
  if (file == NULL) {
    return 0;
  }
  char line[256];
  long value = 0;
  size_t key_length = strlen(key);
  while (fgets(line, sizeof line, file) != NULL) {
    if (strncmp(line, key, key_length) == 0) {
      value = strtol(line + key_length, NULL, 10);
      break;
    }
  }
  fclose(file);
  return value;
}

/* The program and all its descendants, found by walking /proc until no new child appears. */
static int process_tree(pid_t root, pid_t* out) {
  int count = 0;
  out[count++] = root;
  bool grew = true;
  while (grew) {
    grew = false;
    DIR* proc = opendir("/proc");
    if (proc == NULL) {
      break;
    }
    struct dirent* entry;
    while ((entry = readdir(proc)) != NULL && count < kMaxProcs) {
      pid_t pid = (pid_t)atoi(entry->d_name);
      if (pid <= 0) {
        continue;
      }
      bool listed = false;
      for (int i = 0; i < count; ++i) {
        listed = listed || out[i] == pid;
      }
      if (listed) {
        continue;
      }
      int parent = parent_of(pid);
      for (int i = 0; i < count; ++i) {
        if (out[i] == parent) {
          out[count++] = pid;
          grew = true;
          break;
        }
      }
    }
    closedir(proc);
  }
  return count;
}

static void stop(pid_t child) {
  /* The program runs in a process group of its own that this probe created. */
  kill(-child, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (waitpid(child, NULL, WNOHANG) == child) {
      kill(-child, SIGKILL);
      return;
    }
    usleep(10000);
  }
  kill(-child, SIGKILL);
  waitpid(child, NULL, 0);
}

int main(int argc, char** argv) {
  long settle_ms = 3000;
  long timeout_ms = 30000;
  bool trace = false;
  int first = 1;
  for (; first < argc; ++first) {
    if (strcmp(argv[first], "--settle-ms") == 0 && first + 1 < argc) {
      settle_ms = atol(argv[++first]);
    } else if (strcmp(argv[first], "--timeout-ms") == 0 && first + 1 < argc) {
      timeout_ms = atol(argv[++first]);
    } else if (strcmp(argv[first], "--trace") == 0) {
      trace = true;
    } else if (strcmp(argv[first], "--") == 0) {
      ++first;
      break;
    } else {
      break;
    }
  }
  if (first >= argc) {
    fprintf(stderr, "probe: usage: probe [--settle-ms N] [--timeout-ms N] [--trace] -- PROGRAM [ARGS...]\n");
    return 2;
  }

  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "probe: cannot open display %s\n", getenv("DISPLAY") ? getenv("DISPLAY") : "(unset)");
    return 1;
  }
  Screen32 screen;
  if (!screen_open(display, &screen) || !screen_grab(display, &screen)) {
    fprintf(stderr, "probe: the display needs depth 24 and the MIT-SHM extension\n");
    return 1;
  }

  static ColourSet known;
  for (size_t i = 0; i < sizeof kBlankColours / sizeof kBlankColours[0]; ++i) {
    set_add(&known, kBlankColours[i]);
  }
  for (int y = 0; y < screen.image->height; y += kStride) {
    for (int x = 0; x < screen.image->width; x += kStride) {
      set_add(&known, pixel(screen.image, x, y));
    }
  }

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t child;
  double start = now_ms();
  int spawn_error = posix_spawnp(&child, argv[first], NULL, &attributes, argv + first, environ);
  posix_spawnattr_destroy(&attributes);
  if (spawn_error != 0) {
    fprintf(stderr, "probe: cannot start %s: %s\n", argv[first], strerror(spawn_error));
    return 1;
  }

  double first_frame = -1;
  while (now_ms() - start < (double)timeout_ms) {
    int status;
    if (waitpid(child, &status, WNOHANG) == child) {
      fprintf(stderr, "probe: %s exited before its first frame (status %d)\n", argv[first], status);
      return 1;
    }
    uint32_t example = 0;
    long fresh = screen_grab(display, &screen) ? count_new_pixels(screen.image, &known, &example) : 0;
    if (fresh > 0) {
      first_frame = now_ms() - start;
      if (trace) {
        fprintf(stderr, "probe: %ld new pixels, e.g. #%06x\n", fresh, example);
      }
      break;
    }
    usleep(kPollMicros);
  }
  if (first_frame < 0) {
    fprintf(stderr, "probe: no frame from %s within %ld ms\n", argv[first], timeout_ms);
    stop(child);
    return 1;
  }

  usleep((useconds_t)settle_ms * 1000);
  pid_t tree[kMaxProcs];
  int processes = process_tree(child, tree);
  long rss = 0;
  long pss = 0;
  for (int i = 0; i < processes; ++i) {
    rss += status_kib(tree[i], "status", "VmRSS:");
    pss += status_kib(tree[i], "smaps_rollup", "Pss:");
    if (trace) {
      char path[64];
      char name[64] = "?";
      snprintf(path, sizeof path, "/proc/%d/comm", (int)tree[i]);
      FILE* file = fopen(path, "r");
      if (file != NULL) {
        if (fgets(name, sizeof name, file) != NULL) {
          name[strcspn(name, "\n")] = '\0';
        }
        fclose(file);
      }
      fprintf(stderr, "probe: pid %d %s rss %ld KiB\n", (int)tree[i], name,
              status_kib(tree[i], "status", "VmRSS:"));
    }
  }
  stop(child);
  printf("first_frame_ms=%.1f rss_kib=%ld pss_kib=%ld processes=%d\n", first_frame, rss, pss, processes);
  XShmDetach(display, &screen.segment);
  XCloseDisplay(display);
  return 0;
}
