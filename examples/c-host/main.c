/* A host of the device-manager plug-in written in C: it reaches the plug-in
 * only through the export and the tables of function pointers, laid out as
 * the boundary's headers declare them (one pointer to a table at the start
 * of every object, the operations in declaration order), so it needs no C++
 * compiler. It does what examples/minimal-host does: loads the plug-in by
 * full path from its own directory, subscribes, prints the device lists,
 * notices and events, waits until a device is ready or the time limit (first
 * argument, ms) passes, and stops.
 *
 * Member calls: on 32-bit Windows the plug-in's operations are thiscall
 * (`this` in ECX, the arguments on the stack, the callee pops them), so every
 * table entry, ours and the plug-in's, is declared with that convention; on
 * other targets they are the platform's C convention with `this` as the
 * first argument. */
#ifndef _WIN32
#define _POSIX_C_SOURCE 200809L /* readlink, clock_gettime, nanosleep in strict C11 */
#endif
#include <stdatomic.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <time.h>
#include <unistd.h>
#endif

#if defined(_WIN32) && defined(__i386__)
#define MEMBER __attribute__((thiscall))
/* GCC in pedantic mode notes that C has no class methods; the convention
 * applies all the same. */
#pragma GCC diagnostic ignored "-Wattributes"
#else
#define MEMBER
#endif

/* The numbers the boundary fixes (docs/host-guide.md, DeviceMgrPluginSdk.h). */
#ifdef _WIN32
#define PLUGIN_FILE "DeviceMgrPlugin.dll"
#else
#define PLUGIN_FILE "DeviceMgrPlugin.so"
#endif
#define CREATE_PLUGIN_EXPORT "CreatePlugin"
#define PLUGIN_ID "5D31EE0B-DA93-4641-BD21-7DCE3DB15D15"
enum { kInterfaceDeviceMgr = 1, kInterfaceMultiDeviceMgr = 2, kNoticeDeviceList = 12, kEventInitComplete = 20509 };

/* ---- The plug-in's objects: only the entries this host calls are typed. */

typedef struct IBaseInterface IBaseInterface;
typedef struct IPluginHost IPluginHost;
typedef struct IDeviceInfo IDeviceInfo;
typedef struct IDeviceMgrEvent IDeviceMgrEvent;
typedef struct IDeviceInitializeEvent IDeviceInitializeEvent;
typedef void (*Unused)(void);

typedef struct {
    void(MEMBER* Release)(IBaseInterface* self);                                        /* 1 */
    int(MEMBER* GetLastErrorCode)(IBaseInterface* self);                                /* 2 */
    void(MEMBER* SetHost)(IBaseInterface* self, IPluginHost* host);                     /* 3 */
    bool(MEMBER* Initialize)(IBaseInterface* self);                                     /* 4 */
    bool(MEMBER* GetInterface)(IBaseInterface* self, int number, IBaseInterface** out); /* 5 */
    int(MEMBER* Uninitialize)(IBaseInterface* self);                                    /* 6 */
    const char*(MEMBER* GetPluginId)(IBaseInterface* self);                             /* 7 */
    int(MEMBER* GetPluginVersion)(IBaseInterface* self);                                /* 8 */
    const char*(MEMBER* GetPluginName)(IBaseInterface* self);                           /* 9 */
    bool(MEMBER* IsReady)(IBaseInterface* self);                                        /* 10 */
} IBasePluginTable;

typedef struct {
    Unused Release, GetLastErrorCode, GetUniCommInstance;                                         /* 1-3 */
    bool(MEMBER* SwitchToDevice)(IBaseInterface* self, int port);                                 /* 4 */
    int(MEMBER* GetCurrentDevicePort)(IBaseInterface* self);                                      /* 5 */
    Unused GetPinState, EnterSimCode, GetPinInfo, ChangePin, VerifyPin, UnblockPin;               /* 6-11 */
    Unused EnablePin, DisablePin, StartCheckSimLock;                                              /* 12-14 */
    int(MEMBER* GetCardType)(IBaseInterface* self);                                               /* 15 */
    Unused GetSimTypeLabel;                                                                       /* 16 */
    void(MEMBER* RegisterDeviceCallback)(IBaseInterface* self, IDeviceMgrEvent* callback);        /* 17 */
    void(MEMBER* UnRegisterDeviceCallback)(IBaseInterface* self, IDeviceMgrEvent* callback);      /* 18 */
    bool(MEMBER* RegisterInitCallback)(IBaseInterface* self, IDeviceInitializeEvent* callback);   /* 19 */
    bool(MEMBER* UnRegisterInitCallback)(IBaseInterface* self, IDeviceInitializeEvent* callback); /* 20 */
    Unused OffLine;                                                                               /* 21 */
} IDeviceMgrTable;

typedef struct {
    Unused Release, GetLastErrorCode;         /* 1-2 */
    void(MEMBER* Init)(IBaseInterface* self); /* 3 */
} IMultiDeviceMgrTable;

typedef struct {
    int(MEMBER* GetCount)(IDeviceInfo* self);            /* 1 */
    const char*(MEMBER* GetDeviceId)(IDeviceInfo* self); /* 2 */
    int(MEMBER* GetPort)(IDeviceInfo* self);             /* 3 */
    bool(MEMBER* MoveFirst)(IDeviceInfo* self);          /* 4 */
    bool(MEMBER* MoveNext)(IDeviceInfo* self);           /* 5 */
} IDeviceInfoTable;

/* Every object starts with the pointer to its table. */
struct IBaseInterface {
    const void* table;
};
struct IDeviceInfo {
    const IDeviceInfoTable* table;
};

#define PLUGIN(object) ((const IBasePluginTable*)(object)->table)
#define DEVICE_MGR(object) ((const IDeviceMgrTable*)(object)->table)
#define MULTI_MGR(object) ((const IMultiDeviceMgrTable*)(object)->table)

/* ---- This host's objects: the host and the two subscribers. */

typedef struct {
    Unused reserved[14];                                                                                     /* 1-14 */
    bool(MEMBER* QueryPluginInterface)(IPluginHost* self, const char* id, int number, IBaseInterface** out); /* 15 */
} IPluginHostTable;
struct IPluginHost {
    const IPluginHostTable* table;
    IBaseInterface* plugin;
};

typedef struct {
    bool(MEMBER* OnDeviceMgrEvent)(IDeviceMgrEvent* self, int code, void* data); /* 1 */
} IDeviceMgrEventTable;
struct IDeviceMgrEvent {
    const IDeviceMgrEventTable* table;
};

typedef struct {
    bool(MEMBER* OnDeviceInitializeEvent)(IDeviceInitializeEvent* self, int notice, intptr_t data); /* 1 */
} IDeviceInitializeEventTable;
struct IDeviceInitializeEvent {
    const IDeviceInitializeEventTable* table;
};

/* Set by the plug-in's threads, read by the main thread. */
static atomic_bool g_bReady;

/* One call per line: the C library keeps a line whole across threads. */
static void Say(const char* line)
{
    fprintf(stdout, "%s\n", line);
    fflush(stdout);
}

static void Reserved(void) {}

/* The host services (log, notify, settings) are not offered: the plug-in
 * converts them with the C++ run-time type information that a C object does
 * not carry, and goes on without them (no log, no notify codes: with several
 * modems it is the host that picks one, with SwitchToDevice). It also asks
 * for its own device manager, which the host hands back from the plug-in. */
static bool MEMBER QueryPluginInterface(IPluginHost* self, const char* id, int number, IBaseInterface** out)
{
    *out = NULL;
    if (id && strcmp(id, PLUGIN_ID) == 0 && self->plugin)
        return PLUGIN(self->plugin)->GetInterface(self->plugin, number, out);
    return false;
}

static bool MEMBER OnDeviceMgrEvent(IDeviceMgrEvent* self, int code, void* data)
{
    (void)self;
    (void)data;
    char line[32];
    snprintf(line, sizeof line, "event %d", code);
    Say(line);
    if (code == kEventInitComplete)
        atomic_store(&g_bReady, true);
    return true;
}

static bool MEMBER OnDeviceInitializeEvent(IDeviceInitializeEvent* self, int notice, intptr_t data)
{
    (void)self;
    char line[512];
    snprintf(line, sizeof line, "notice %d", notice);
    Say(line);
    if (notice == kNoticeDeviceList && data) {
        IDeviceInfo* list = (IDeviceInfo*)data;
        size_t used = (size_t)snprintf(line, sizeof line, "devices:");
        for (bool more = list->table->MoveFirst(list); more && used < sizeof line; more = list->table->MoveNext(list))
            used += (size_t)snprintf(line + used, sizeof line - used, " port %d %s", list->table->GetPort(list),
                                     list->table->GetDeviceId(list));
        Say(line);
    }
    return true; /* notice 15: the user would be asked for the code */
}

static const IPluginHostTable kHostTable = {{Reserved, Reserved, Reserved, Reserved, Reserved, Reserved, Reserved,
                                             Reserved, Reserved, Reserved, Reserved, Reserved, Reserved, Reserved},
                                            QueryPluginInterface};
static const IDeviceMgrEventTable kDeviceEventTable = {OnDeviceMgrEvent};
static const IDeviceInitializeEventTable kInitEventTable = {OnDeviceInitializeEvent};

/* ---- The system: the executable's directory, loading, time. */

static size_t ExeDirectory(char* path, size_t size)
{
#ifdef _WIN32
    DWORD n = GetModuleFileNameA(NULL, path, (DWORD)size);
    if (n == 0 || n >= size)
        return 0;
#else
    ssize_t n = readlink("/proc/self/exe", path, size - 1);
    if (n <= 0)
        return 0;
#endif
    path[n] = '\0';
    char* slash = strrchr(path, '/');
#ifdef _WIN32
    char* backslash = strrchr(path, '\\');
    if (!slash || (backslash && backslash > slash))
        slash = backslash;
#endif
    if (!slash)
        return 0;
    slash[1] = '\0';
    return (size_t)(slash + 1 - path);
}

typedef IBaseInterface* (*CreatePluginFn)(void); /* cdecl, undecorated */

static CreatePluginFn LoadPlugin(const char* path, char* error, size_t size)
{
#ifdef _WIN32
    /* By full path; the altered search path finds the runtime DLLs beside it. */
    HMODULE module = LoadLibraryExA(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) {
        snprintf(error, size, "error %lu", (unsigned long)GetLastError());
        return NULL;
    }
    FARPROC create = GetProcAddress(module, CREATE_PLUGIN_EXPORT);
    CreatePluginFn fn = NULL;
    memcpy(&fn, &create, sizeof fn);
#else
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        snprintf(error, size, "%s", dlerror());
        return NULL;
    }
    void* create = dlsym(module, CREATE_PLUGIN_EXPORT);
    CreatePluginFn fn = NULL;
    memcpy(&fn, &create, sizeof fn);
#endif
    if (!fn)
        snprintf(error, size, "no %s", CREATE_PLUGIN_EXPORT);
    return fn; /* the module stays loaded until the process ends */
}

static long long NowMs(void)
{
#ifdef _WIN32
    return (long long)GetTickCount64();
#else
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
#endif
}

static void PauseMs(int ms)
{
#ifdef _WIN32
    Sleep((DWORD)ms);
#else
    struct timespec pause = {0, (long)ms * 1000000L};
    nanosleep(&pause, NULL);
#endif
}

int main(int argc, char** argv)
{
    const int limitMs = argc > 1 ? atoi(argv[1]) : 10000;
    char path[4096];
    const size_t dir = ExeDirectory(path, sizeof path);
    if (dir == 0 || dir + sizeof PLUGIN_FILE > sizeof path) {
        fprintf(stderr, "cannot find the executable's directory\n");
        return 3;
    }
    memcpy(path + dir, PLUGIN_FILE, sizeof PLUGIN_FILE);

    char error[512] = "";
    CreatePluginFn create = LoadPlugin(path, error, sizeof error);
    IBaseInterface* plugin = create ? create() : NULL;
    if (!plugin) {
        fprintf(stderr, "cannot load %s: %s\n", path, create ? "no plug-in" : error);
        return 3;
    }
    char line[256];
    snprintf(line, sizeof line, "plug-in %s %d", PLUGIN(plugin)->GetPluginName(plugin),
             PLUGIN(plugin)->GetPluginVersion(plugin));
    Say(line);

    IPluginHost host = {&kHostTable, plugin};
    IDeviceMgrEvent deviceEvents = {&kDeviceEventTable};
    IDeviceInitializeEvent initEvents = {&kInitEventTable};
    PLUGIN(plugin)->SetHost(plugin, &host); /* before the first GetInterface: the managers keep it */
    /* The objects of numbers 1 and 2 are handed out as their interfaces'
     * own base, so the pointer is the IDeviceMgr and IMultiDeviceMgr. */
    IBaseInterface* manager = NULL;
    IBaseInterface* multi = NULL;
    if (!PLUGIN(plugin)->GetInterface(plugin, kInterfaceDeviceMgr, &manager) || !manager ||
        !PLUGIN(plugin)->GetInterface(plugin, kInterfaceMultiDeviceMgr, &multi) || !multi) {
        PLUGIN(plugin)->Release(plugin);
        return 3;
    }
    DEVICE_MGR(manager)->RegisterInitCallback(manager, &initEvents);
    DEVICE_MGR(manager)->RegisterDeviceCallback(manager, &deviceEvents);
    MULTI_MGR(multi)->Init(multi); /* from here on notices and events arrive */

    const long long end = NowMs() + limitMs;
    while (!atomic_load(&g_bReady) && NowMs() < end)
        PauseMs(20);
    const bool ready = atomic_load(&g_bReady);
    if (ready) {
        snprintf(line, sizeof line, "ready on port %d", DEVICE_MGR(manager)->GetCurrentDevicePort(manager));
        Say(line);
        snprintf(line, sizeof line, "card type %d", DEVICE_MGR(manager)->GetCardType(manager));
        Say(line);
    } else {
        Say("no device ready");
    }
    DEVICE_MGR(manager)->UnRegisterDeviceCallback(manager, &deviceEvents); /* outside any callback */
    DEVICE_MGR(manager)->UnRegisterInitCallback(manager, &initEvents);
    PLUGIN(plugin)->Release(plugin);
    Say("stopped");
    return ready ? 0 : 1;
}
