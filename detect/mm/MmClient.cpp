/*
 * Keeps a copy of ModemManager's modems over D-Bus and runs blocking SIM and modem calls against
 * them. One thread runs a GLib context with its own connection and manager; their signals lead to
 * Rebuild, which replaces the list that Modems and Find copy out under m_mutex. A call from
 * another thread becomes a CallState, is posted to the GLib thread, passes through a chain of
 * asynchronous callbacks and ends in Finish, which wakes the caller. Calls are refused before
 * Start and once Stop has begun, and Stop joins the thread before the GLib objects are freed.
 */
#include "MmClient.h"

#include <libmm-glib.h>

#include <chrono>

#include "MmErrors.h"

namespace mmdev {

constexpr const char* kService = "org.freedesktop.ModemManager1";
constexpr const char* kRootPath = "/org/freedesktop/ModemManager1";
constexpr const char* kModemInterface = "org.freedesktop.ModemManager1.Modem";
// The longest the GLib thread waits for the calls under way once it is told to stop.
constexpr int kStopDrainMs = 2000;

// One call from a plug-in thread: what it asks, and its outcome, written on
// the GLib thread; whoever finishes last frees it.
struct CallState {
    // Not owned; the callbacks are static functions and reach the client through it.
    CMmClient* pClient = nullptr;
    std::string strKey;
    // Chooses which of simCall and modemCall counts; the other keeps its default and is not read.
    bool bSim = true;
    SimCall simCall = SimCall::SendPin;
    ModemCall modemCall = ModemCall::Reset;
    // The code the SIM is given first: the PUK for SendPuk, the old PIN for ChangePin. strSecond
    // is the new PIN for these two and unused otherwise.
    std::string strFirst;
    std::string strSecond;
    GCancellable* pCancellable = nullptr; // owned
    MMModem* pModem = nullptr;            // owned while the call runs
    MMSim* pSim = nullptr;                // owned while the call runs
    // Guards bDone and result, which the GLib thread writes and the caller reads.
    std::mutex mutex;
    std::condition_variable done;
    bool bDone = false;
    MmCallResult result;

    ~CallState()
    {
        if (pSim)
            g_object_unref(pSim);
        if (pModem)
            g_object_unref(pModem);
        if (pCancellable)
            g_object_unref(pCancellable);
    }
};

// The GLib side of the client. The constructor runs on the thread that calls Start and makes just
// the context, the loop and the cancellable, so work can be posted before there is a connection;
// the rest is made and released on the GLib thread.
struct CMmClient::Glib {
    CMmClient& client;
    GMainContext* pContext = nullptr;
    GMainLoop* pLoop = nullptr;
    GDBusConnection* pConnection = nullptr;
    MMManager* pManager = nullptr;
    GSource* pPing = nullptr;
    // Ends a connection attempt or a ping when the client stops; calls have cancellables of their
    // own.
    GCancellable* pStop = nullptr;
    // Touched on the GLib thread alone, so it needs no lock.
    bool bPingUnderWay = false;

    explicit Glib(CMmClient& owner) : client(owner)
    {
        pContext = g_main_context_new();
        pLoop = g_main_loop_new(pContext, FALSE);
        pStop = g_cancellable_new();
    }
    // The manager, the connection and the ping source are released at the end of Thread, not here.
    ~Glib()
    {
        g_object_unref(pStop);
        g_main_loop_unref(pLoop);
        g_main_context_unref(pContext);
    }

    // The library gives null for a property that is not set, and a std::string must not be built
    // from null.
    static std::string Text(const char* value) { return value ? value : ""; }

    // Copies the properties into plain values, so that other threads can use a snapshot without
    // touching GLib objects.
    ModemSnapshot SnapshotOf(MMObject* object, MMModem* modem)
    {
        ModemSnapshot s;
        s.strPath = Text(mm_modem_get_path(modem));
        s.strSimPath = Text(mm_modem_get_sim_path(modem));
        s.strDevice = Text(mm_modem_get_device(modem));
        s.strPrimaryPort = Text(mm_modem_get_primary_port(modem));
        s.strModel = Text(mm_modem_get_model(modem));
        s.strManufacturer = Text(mm_modem_get_manufacturer(modem));
        s.strEquipmentId = Text(mm_modem_get_equipment_identifier(modem));
        s.nState = mm_modem_get_state(modem);
        s.nFailedReason = mm_modem_get_state_failed_reason(modem);
        s.nUnlockRequired = mm_modem_get_unlock_required(modem);
        s.nCapabilities = mm_modem_get_current_capabilities(modem);
        MMUnlockRetries* retries = mm_modem_get_unlock_retries(modem);
        if (retries) {
            // The callback is a plain C function and cannot capture, so the map travels as its
            // user data. It ends up holding the attempts left under each lock's number.
            mm_unlock_retries_foreach(
                retries,
                [](MMModemLock lock, guint count, gpointer data) {
                    (*static_cast<std::map<unsigned, unsigned>*>(data))[lock] = count;
                },
                &s.mapRetries);
            g_object_unref(retries);
        }
        // A peek adds no reference, so there is nothing to release. It gives null for a modem
        // without the 3GPP interface, and nFacilityLocks then keeps its default.
        MMModem3gpp* gpp = mm_object_peek_modem_3gpp(object);
        if (gpp)
            s.nFacilityLocks = static_cast<int>(mm_modem_3gpp_get_enabled_facility_locks(gpp));
        return s;
    }

    // Copies every modem's properties and tells the owner.
    void Rebuild()
    {
        std::vector<ModemSnapshot> modems;
        bool owner = false;
        if (pManager) {
            // The manager object exists even when no daemon runs; a null name owner is what tells
            // that the service is absent.
            gchar* name = g_dbus_object_manager_client_get_name_owner(G_DBUS_OBJECT_MANAGER_CLIENT(pManager));
            owner = name != nullptr;
            g_free(name);
            GList* objects = g_dbus_object_manager_get_objects(G_DBUS_OBJECT_MANAGER(pManager));
            for (GList* it = objects; it; it = it->next) {
                MMObject* object = MM_OBJECT(it->data);
                MMModem* modem = mm_object_peek_modem(object);
                if (modem)
                    modems.push_back(SnapshotOf(object, modem));
            }
            // The list came with a reference to each object, so both the list and the references
            // are released.
            g_list_free_full(objects, g_object_unref);
        }
        {
            std::lock_guard<std::mutex> lock(client.m_mutex);
            client.m_lstModems = std::move(modems);
            client.m_bOwner = owner;
            // Silence belongs to the daemon that has left. Without this reset a newly started one
            // would count as absent until its first ping was answered.
            if (!owner)
                client.m_bSilent = false;
        }
        // Called after the lock is released, because the hook may call Modems or Find, which take
        // the same non-recursive mutex.
        if (client.m_fnOnChange)
            client.m_fnOnChange();
    }

    // Looks the modem up afresh by its key. The object found carries a new reference that the
    // caller must release; null when no modem has that key.
    MMObject* FindObject(const std::string& key)
    {
        if (!pManager)
            return nullptr;
        MMObject* found = nullptr;
        GList* objects = g_dbus_object_manager_get_objects(G_DBUS_OBJECT_MANAGER(pManager));
        for (GList* it = objects; it; it = it->next) {
            MMObject* object = MM_OBJECT(it->data);
            MMModem* modem = mm_object_peek_modem(object);
            if (!found && modem && ModemKey(SnapshotOf(object, modem)) == key)
                found = MM_OBJECT(g_object_ref(object));
        }
        g_list_free_full(objects, g_object_unref);
        return found;
    }

    // Serves all the manager's signals alike: whatever changed, the whole list is built again, so
    // no signal's arguments need to be read.
    static void OnChanged(gpointer self) { static_cast<Glib*>(self)->Rebuild(); }

    // Blocks the GLib thread while it connects. On failure it may leave a connection without a
    // manager; the retry in Thread drops that before the next attempt.
    bool Connect()
    {
        GError* error = nullptr;
        std::string address = client.m_options.strBusAddress;
        // An empty option means the system bus, whose address GLib looks up.
        if (address.empty()) {
            gchar* system = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
            if (!system) {
                g_clear_error(&error);
                return false;
            }
            address = system;
            g_free(system);
        }
        // A connection of the module's own, so that its signals come to this context only.
        pConnection = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, pStop, &error);
        if (!pConnection) {
            g_clear_error(&error);
            return false;
        }
        // With exit-on-close set, GLib would end the whole host process when the bus goes away.
        g_dbus_connection_set_exit_on_close(pConnection, FALSE);
        pManager =
            mm_manager_new_sync(pConnection, G_DBUS_OBJECT_MANAGER_CLIENT_FLAGS_DO_NOT_AUTO_START, pStop, &error);
        if (!pManager) {
            g_clear_error(&error);
            return false;
        }
        // The swapped form passes this as the first argument, which is the one parameter OnChanged
        // takes.
        for (const char* signal : {"object-added", "object-removed", "interface-added", "interface-removed"})
            g_signal_connect_swapped(pManager, signal, G_CALLBACK(OnChanged), this);
        g_signal_connect_swapped(pManager, "notify::name-owner", G_CALLBACK(OnChanged), this);
        g_signal_connect_swapped(pManager, "interface-proxy-properties-changed", G_CALLBACK(OnChanged), this);
        return true;
    }

    // The liveness check: a property read that the daemon's main loop answers.
    static gboolean OnPingDue(gpointer data)
    {
        Glib* self = static_cast<Glib*>(data);
        bool owner = false;
        {
            std::lock_guard<std::mutex> lock(self->client.m_mutex);
            owner = self->client.m_bOwner;
        }
        // One ping at a time: a slow daemon is not sent a second one while the first is still
        // waiting. Without a name owner there is nobody to ask.
        if (owner && !self->bPingUnderWay && self->pConnection) {
            self->bPingUnderWay = true;
            g_dbus_connection_call(self->pConnection, kService, kRootPath, "org.freedesktop.DBus.Properties", "Get",
                                   g_variant_new("(ss)", "org.freedesktop.ModemManager1", "Version"), nullptr,
                                   G_DBUS_CALL_FLAGS_NO_AUTO_START, self->client.m_options.nPingLimitMs, self->pStop,
                                   OnPingDone, self);
        }
        return G_SOURCE_CONTINUE;
    }

    static void OnPingDone(GObject* source, GAsyncResult* res, gpointer data)
    {
        GError* error = nullptr;
        // Must come before data is used: the error tells whether the ping was cancelled.
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error);
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            g_error_free(error);
            return; // stopping: the client is going
        }
        Glib* self = static_cast<Glib*>(data);
        self->bPingUnderWay = false;
        // Any failure counts as silence, be it an error reply or no answer within nPingLimitMs.
        const bool silent = reply == nullptr;
        if (reply)
            g_variant_unref(reply);
        g_clear_error(&error);
        bool changed = false;
        {
            std::lock_guard<std::mutex> lock(self->client.m_mutex);
            // The hook runs when the daemon falls silent or answers again, not after each ping
            // that confirms what was known.
            changed = self->client.m_bSilent != silent;
            self->client.m_bSilent = silent;
        }
        if (changed && self->client.m_fnOnChange)
            self->client.m_fnOnChange();
    }

    // --- a call: the modem, its SIM, the operation, then the modem's state read again

    static void Finish(const std::shared_ptr<CallState>& state, bool ok, const std::string& error)
    {
        // The one place where a call on the GLib thread is marked done. If the caller's limit has
        // already passed, the outcome is still stored but nobody reads it.
        CMmClient& client = *state->pClient;
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            state->result.bOk = ok;
            state->result.strError = error;
            state->bDone = true;
        }
        state->done.notify_all();
        // Taken after the state's mutex has been released. Stop locks m_mutex first and a state's
        // mutex second, so holding them the other way round here could deadlock.
        std::lock_guard<std::mutex> lock(client.m_mutex);
        client.m_setCalls.erase(state);
    }

    // Turns a GLib error into the D-Bus style name that callers compare. Local cancels and
    // time-outs are told first, then the name the other side sent; what has no name becomes the
    // general Failed error.
    static std::string ErrorName(const GError* error)
    {
        if (!error)
            return "";
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
            return kMmCancelled;
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
            return kMmTimeout;
        // Null for an error that did not come over the bus; otherwise a new string, to be copied
        // and freed.
        gchar* name = g_dbus_error_get_remote_error(error);
        if (name) {
            std::string text = name;
            g_free(name);
            return text;
        }
        if (error->domain == G_DBUS_ERROR && error->code == G_DBUS_ERROR_SERVICE_UNKNOWN)
            return kMmNoDaemon;
        return "org.freedesktop.ModemManager1.Error.Core.Failed";
    }

    // The user data of a GLib callback: the call's state, owned by the callback.
    static std::shared_ptr<CallState> Take(gpointer data)
    {
        // Frees the heap copy that Give made and returns its share, so each Give must be matched
        // by exactly one Take. GIO calls an asynchronous callback once, also after a cancel, which
        // keeps the pairs even.
        std::unique_ptr<std::shared_ptr<CallState>> owned(static_cast<std::shared_ptr<CallState>*>(data));
        return *owned;
    }
    static gpointer Give(const std::shared_ptr<CallState>& state) { return new std::shared_ptr<CallState>(state); }

    // First step of a call, on the GLib thread. Each way out either finishes the call or hands the
    // state to a callback; a path that did neither would leave the caller waiting for its whole
    // limit.
    void Begin(const std::shared_ptr<CallState>& state)
    {
        bool owner = false;
        bool silent = false;
        {
            std::lock_guard<std::mutex> lock(client.m_mutex);
            owner = client.m_bOwner;
            silent = client.m_bSilent;
        }
        // Fails at once rather than let the caller wait on a daemon known to be gone or silent.
        if (!owner || silent) {
            Finish(state, false, kMmNoDaemon);
            return;
        }
        MMObject* object = FindObject(state->strKey);
        if (!object) {
            Finish(state, false, kMmNoModem);
            return;
        }
        // This is a reference of the call's own, so the modem proxy stays valid for the later
        // steps after the object is released.
        state->pModem = mm_object_get_modem(object);
        g_object_unref(object);
        if (!state->bSim) {
            if (state->modemCall == ModemCall::Reset)
                mm_modem_reset(state->pModem, state->pCancellable, OnModemDone, Give(state));
            else
                mm_modem_set_power_state(state->pModem, MM_MODEM_POWER_STATE_LOW, state->pCancellable, OnModemDone,
                                         Give(state));
            // Modem calls end in OnModemDone: they need no SIM and read no state back, so
            // result.after is filled for SIM calls alone.
            return;
        }
        // The SIM is a D-Bus object of its own and has to be fetched before a code can be sent to
        // it.
        mm_modem_get_sim(state->pModem, state->pCancellable, OnSim, Give(state));
    }

    static void OnModemDone(GObject* source, GAsyncResult* res, gpointer data)
    {
        std::shared_ptr<CallState> state = Take(data);
        GError* error = nullptr;
        CallState& s = *state;
        const gboolean ok = s.modemCall == ModemCall::Reset
                                ? mm_modem_reset_finish(MM_MODEM(source), res, &error)
                                : mm_modem_set_power_state_finish(MM_MODEM(source), res, &error);
        const std::string name = ok ? "" : ErrorName(error);
        g_clear_error(&error);
        Finish(state, ok, name);
    }

    static void OnSim(GObject* source, GAsyncResult* res, gpointer data)
    {
        std::shared_ptr<CallState> state = Take(data);
        GError* error = nullptr;
        // The returned reference is kept in the state and released by its destructor.
        state->pSim = mm_modem_get_sim_finish(MM_MODEM(source), res, &error);
        if (!state->pSim) {
            // No SIM object: the card is missing.
            const std::string name =
                error ? ErrorName(error) : "org.freedesktop.ModemManager1.Error.MobileEquipment.SimNotInserted";
            g_clear_error(&error);
            Finish(state, false, name);
            return;
        }
        MMSim* sim = state->pSim;
        // These point into the state's strings, which live on through the share given to
        // OnSimDone.
        const char* first = state->strFirst.c_str();
        const char* second = state->strSecond.c_str();
        GCancellable* cancel = state->pCancellable;
        switch (state->simCall) {
        case SimCall::SendPin:
            mm_sim_send_pin(sim, first, cancel, OnSimDone, Give(state));
            break;
        case SimCall::SendPuk:
            mm_sim_send_puk(sim, first, second, cancel, OnSimDone, Give(state));
            break;
        case SimCall::EnablePin:
            mm_sim_enable_pin(sim, first, cancel, OnSimDone, Give(state));
            break;
        case SimCall::DisablePin:
            mm_sim_disable_pin(sim, first, cancel, OnSimDone, Give(state));
            break;
        case SimCall::ChangePin:
            mm_sim_change_pin(sim, first, second, cancel, OnSimDone, Give(state));
            break;
        }
    }

    // Collects the answer with the finish function that matches the call OnSim started, so a new
    // SimCall needs a case in both switches.
    static void OnSimDone(GObject* source, GAsyncResult* res, gpointer data)
    {
        std::shared_ptr<CallState> state = Take(data);
        GError* error = nullptr;
        gboolean ok = FALSE;
        switch (state->simCall) {
        case SimCall::SendPin:
            ok = mm_sim_send_pin_finish(MM_SIM(source), res, &error);
            break;
        case SimCall::SendPuk:
            ok = mm_sim_send_puk_finish(MM_SIM(source), res, &error);
            break;
        case SimCall::EnablePin:
            ok = mm_sim_enable_pin_finish(MM_SIM(source), res, &error);
            break;
        case SimCall::DisablePin:
            ok = mm_sim_disable_pin_finish(MM_SIM(source), res, &error);
            break;
        case SimCall::ChangePin:
            ok = mm_sim_change_pin_finish(MM_SIM(source), res, &error);
            break;
        }
        {
            // The outcome is stored without setting bDone, so the caller goes on waiting until the
            // modem's state has been read again.
            std::lock_guard<std::mutex> lock(state->mutex);
            state->result.bOk = ok;
            state->result.strError = ok ? "" : ErrorName(error);
        }
        g_clear_error(&error);
        // A cancelled or timed-out call ends here. Other failures go on to the reread, since a
        // wrong PIN, for one, changes the attempts left.
        if (state->result.strError == kMmCancelled || state->result.strError == kMmTimeout) {
            Finish(state, false, state->result.strError);
            return;
        }
        // The daemon updates the lock and the attempts before it answers, but
        // tells them after: read them now rather than wait for its signal.
        GDBusProxy* proxy = G_DBUS_PROXY(state->pModem);
        g_dbus_connection_call(g_dbus_proxy_get_connection(proxy), kService, g_dbus_proxy_get_object_path(proxy),
                               "org.freedesktop.DBus.Properties", "GetAll", g_variant_new("(s)", kModemInterface),
                               G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, state->pCancellable,
                               OnReread, Give(state));
    }

    static void OnReread(GObject* source, GAsyncResult* res, gpointer data)
    {
        std::shared_ptr<CallState> state = Take(data);
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error);
        bool ok = false;
        std::string name;
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            ok = state->result.bOk;
            name = state->result.strError;
        }
        // A failed reread does not undo the SIM operation: its own outcome is passed on, without a
        // snapshot. A cancel overrides it and is reported as a failure.
        if (!reply) {
            const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
            g_clear_error(&error);
            // The modem may be gone already (the daemon probes it again after a blocked PIN).
            Finish(state, ok && !cancelled, cancelled ? kMmCancelled : name);
            return;
        }
        GDBusProxy* proxy = G_DBUS_PROXY(state->pModem);
        GVariant* properties = g_variant_get_child_value(reply, 0);
        GVariantIter iter;
        const gchar* key = nullptr;
        GVariant* value = nullptr;
        g_variant_iter_init(&iter, properties);
        // The key is borrowed from the reply, but each value is a new reference that has to be
        // released in the loop.
        while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
            // Written into the proxy's cache by hand, before Rebuild reads the modem through it.
            g_dbus_proxy_set_cached_property(proxy, key, value);
            g_variant_unref(value);
        }
        g_variant_unref(properties);
        g_variant_unref(reply);
        Glib* self = state->pClient->m_pGlib.get();
        // Comes before Finish, so that a caller who asks Find right after the call returns gets a
        // list built after the operation.
        self->Rebuild();
        MMObject* object = self->FindObject(state->strKey);
        // The modem can have left in the meantime; bHaveAfter then stays unset and the call still
        // ends with the operation's outcome.
        if (object) {
            MMModem* modem = mm_object_peek_modem(object);
            if (modem) {
                std::lock_guard<std::mutex> lock(state->mutex);
                state->result.after = self->SnapshotOf(object, modem);
                state->result.bHaveAfter = true;
            }
            g_object_unref(object);
        }
        Finish(state, ok, name);
    }
};

CMmClient::CMmClient(MmClientOptions options) : m_options(std::move(options)) {}

CMmClient::~CMmClient()
{
    Stop();
}

// Stored without a lock, while the GLib thread reads it freely, so it must be set before Start.
// The hook runs on the GLib thread.
void CMmClient::SetOnChange(std::function<void()> onChange)
{
    m_fnOnChange = std::move(onChange);
}

// Starts the thread, or does nothing when it already runs. True does not mean that the bus was
// reached. m_thread is not guarded by m_mutex, so Start and Stop must not overlap.
bool CMmClient::Start()
{
    if (m_thread.joinable())
        return true;
    // Has to exist before the thread starts, because Thread dereferences it at once.
    m_pGlib = std::make_unique<Glib>(*this);
    m_bStopping = false;
    m_thread = std::thread([this] { Thread(); });
    // The thread owns the context from here on; wait until it runs (it
    // connects without waiting on the daemon: no auto-start, no call).
    std::unique_lock<std::mutex> lock(m_mutex);
    m_started.wait(lock, [this] { return m_bStarted; });
    return true;
}

void CMmClient::Thread()
{
    Glib& glib = *m_pGlib;
    // Must precede Connect: GDBus delivers signals and answers to the context that is the thread's
    // default when the proxies and calls are made.
    g_main_context_push_thread_default(glib.pContext);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set before the first connection attempt, so that Start does not wait for the bus.
        m_bStarted = true;
    }
    m_started.notify_all();
    // Connects now, or every second until the bus is there.
    auto connect = [](gpointer data) -> gboolean {
        Glib* self = static_cast<Glib*>(data);
        // Both are needed; a connection alone means that the attempt broke off halfway.
        if (self->pConnection && self->pManager)
            return G_SOURCE_REMOVE;
        g_clear_object(&self->pManager);
        g_clear_object(&self->pConnection);
        if (!self->Connect())
            return G_SOURCE_CONTINUE;
        self->Rebuild();
        return G_SOURCE_REMOVE;
    };
    // The same function serves as a direct call and as the timer's callback; its return value
    // tells in both cases whether another try is needed.
    if (connect(&glib) == G_SOURCE_CONTINUE) {
        GSource* retry = g_timeout_source_new(1000);
        g_source_set_callback(retry, connect, &glib, nullptr);
        g_source_attach(retry, glib.pContext);
        // The context holds a reference of its own, and the source goes when connect returns
        // G_SOURCE_REMOVE.
        g_source_unref(retry);
    }
    // This reference is kept, unlike the retry timer's, because the source is destroyed by hand
    // after the loop ends.
    glib.pPing = g_timeout_source_new(static_cast<guint>(m_options.nPingMs));
    g_source_set_callback(glib.pPing, &Glib::OnPingDue, &glib, nullptr);
    g_source_attach(glib.pPing, glib.pContext);
    g_main_loop_run(glib.pLoop);

    // Stopping: every call under way is cancelled and let finish.
    g_source_destroy(glib.pPing);
    g_source_unref(glib.pPing);
    g_cancellable_cancel(glib.pStop);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const std::shared_ptr<CallState>& state : m_setCalls)
            g_cancellable_cancel(state->pCancellable);
    }
    // The main loop has ended, yet cancelled calls still report through callbacks on this context,
    // so it is turned by hand for a limited time. A call that has not ended by then is finished by
    // Stop.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopDrainMs);
    while (std::chrono::steady_clock::now() < until) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_setCalls.empty() && !glib.bPingUnderWay)
                break;
        }
        // Does not block, so that the deadline is looked at again about every millisecond.
        g_main_context_iteration(glib.pContext, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // No late signal may reach glib, which Stop frees soon after this thread ends.
    if (glib.pManager)
        g_signal_handlers_disconnect_by_data(glib.pManager, &glib);
    g_clear_object(&glib.pManager);
    if (glib.pConnection)
        g_dbus_connection_close_sync(glib.pConnection, nullptr, nullptr);
    g_clear_object(&glib.pConnection);
    // Runs what closing the connection has queued, while the objects its callbacks may use still
    // exist.
    while (g_main_context_iteration(glib.pContext, FALSE)) {
    }
    g_main_context_pop_thread_default(glib.pContext);
}

// Ends the thread, fails the calls still open and frees the GLib side, in that order. Does nothing
// when the thread is not running, so the destructor can call it after an explicit Stop.
void CMmClient::Stop()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // From here on Run refuses new calls, so the set that Thread cancels and drains can only
        // shrink.
        m_bStopping = true;
    }
    // Posted rather than called directly: a quit that came before g_main_loop_run would be lost,
    // while a posted source waits until the loop runs.
    g_main_context_invoke(
        m_pGlib->pContext,
        [](gpointer data) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(data));
            return G_SOURCE_REMOVE;
        },
        m_pGlib->pLoop);
    m_thread.join();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // With the thread joined, no callback can finish these any more. Their callers are woken
        // here with a cancel instead of waiting out their limits.
        for (const std::shared_ptr<CallState>& state : m_setCalls) {
            std::lock_guard<std::mutex> call(state->mutex);
            state->bDone = true;
            state->result = CallFailed(kMmCancelled);
            state->done.notify_all();
        }
        m_setCalls.clear();
        m_lstModems.clear();
        m_bStarted = false;
    }
    // Last, since the thread and its callbacks used it until the join.
    m_pGlib.reset();
}

std::vector<ModemSnapshot> CMmClient::Modems()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A silent daemon hides the list but does not clear it, so the same modems are back as soon as
    // a ping is answered.
    if (!m_bOwner || m_bSilent)
        return {};
    return m_lstModems;
}

// Copies the snapshot out under the lock; modem is left untouched when the answer is false.
bool CMmClient::Find(const std::string& key, ModemSnapshot& modem)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bOwner || m_bSilent)
        return false;
    for (const ModemSnapshot& m : m_lstModems) {
        if (ModemKey(m) == key) {
            modem = m;
            return true;
        }
    }
    return false;
}

bool CMmClient::DaemonPresent()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bOwner && !m_bSilent;
}

// Blocks for at most about limitMs. The codes are copied into the state, so the caller's strings
// need not outlive a call that timed out.
MmCallResult CMmClient::Sim(const std::string& key, SimCall call, const std::string& first, const std::string& second,
                            int limitMs)
{
    auto state = std::make_shared<CallState>();
    state->strKey = key;
    state->bSim = true;
    state->simCall = call;
    state->strFirst = first;
    state->strSecond = second;
    return Run(state, limitMs);
}

MmCallResult CMmClient::Modem(const std::string& key, ModemCall call, int limitMs)
{
    auto state = std::make_shared<CallState>();
    state->strKey = key;
    state->bSim = false;
    state->modemCall = call;
    return Run(state, limitMs);
}

// Hands the call to the GLib thread and waits for its end. It must not be called on that thread,
// for instance from the change hook: the wait would hold up the very loop that brings the answer.
MmCallResult CMmClient::Run(const std::shared_ptr<CallState>& state, int limitMs)
{
    state->pClient = this;
    state->pCancellable = g_cancellable_new();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Checked under the same lock that adds the call, so a call is either refused or in the
        // set when Stop goes through it.
        if (!m_bStarted || m_bStopping)
            return CallFailed(kMmCancelled);
        m_setCalls.insert(state);
    }
    g_main_context_invoke(
        m_pGlib->pContext,
        [](gpointer data) -> gboolean {
            // Takes over the share given below, so the state stays alive even if the caller has
            // already given up.
            std::shared_ptr<CallState> s = Glib::Take(data);
            s->pClient->m_pGlib->Begin(s);
            return G_SOURCE_REMOVE;
        },
        Glib::Give(state));
    std::unique_lock<std::mutex> lock(state->mutex);
    // The limit covers the whole chain with the reread: with 5000 ms, a PIN answered after 4900
    // and a reread of 200 is a time-out. A time-out therefore does not tell whether the operation
    // was carried out.
    if (!state->done.wait_for(lock, std::chrono::milliseconds(limitMs), [&] { return state->bDone; })) {
        // Released before the cancel, because the GLib thread needs this mutex to finish the call.
        lock.unlock();
        // The call goes on on the GLib thread until the cancel reaches it; its answer is dropped.
        g_cancellable_cancel(state->pCancellable);
        return CallFailed(kMmTimeout);
    }
    // Copied while the lock is still held.
    return state->result;
}

} // namespace mmdev
