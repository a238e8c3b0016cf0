/* The control device of an emulated modem's driver: a kernel driver that
 * creates \Device\NAME with the link \DosDevices\NAME and answers the driver
 * kind query (I/O control 0x222060) with the bytes it is told. One service
 * per control device; its service key says what to serve:
 *   ControlName   REG_SZ     NAME (at most 63 characters)
 *   Answer        REG_BINARY the answer's bytes (at most 255; none: empty)
 *   RefuseRequest REG_DWORD  non-zero: the query fails (invalid request)
 * Built with mingw-w64 against its DDK headers; Wine loads it through the
 * service control manager. */
#include <ntddk.h>

#define SIM_WWAN_QUERY 0x222060u
#define SIM_NAME_CHARS 64
#define SIM_ANSWER_BYTES 255

typedef struct DriverState {
    WCHAR name[SIM_NAME_CHARS];
    UCHAR answer[SIM_ANSWER_BYTES];
    ULONG answerLength;
    ULONG refuse;
    UNICODE_STRING link;
    WCHAR linkText[SIM_NAME_CHARS + 16];
} DriverState;

static DriverState g_state;

/* One value of the service key into a partial-information buffer; the
 * number of data bytes, or -1 when it is missing or of another type. */
static LONG ReadValue(HANDLE key, const WCHAR* name, ULONG type, void* out, ULONG capacity)
{
    UCHAR buffer[sizeof(KEY_VALUE_PARTIAL_INFORMATION) + 512];
    KEY_VALUE_PARTIAL_INFORMATION* info = (KEY_VALUE_PARTIAL_INFORMATION*)buffer;
    UNICODE_STRING valueName;
    ULONG length = 0;
    RtlInitUnicodeString(&valueName, name);
    if (!NT_SUCCESS(ZwQueryValueKey(key, &valueName, KeyValuePartialInformation, info, sizeof(buffer), &length)))
        return -1;
    if (info->Type != type || info->DataLength > capacity)
        return -1;
    RtlCopyMemory(out, info->Data, info->DataLength);
    return (LONG)info->DataLength;
}

static NTSTATUS ReadSettings(PUNICODE_STRING registryPath)
{
    OBJECT_ATTRIBUTES attributes;
    HANDLE key = NULL;
    LONG got;
    InitializeObjectAttributes(&attributes, registryPath, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, NULL, NULL);
    if (!NT_SUCCESS(ZwOpenKey(&key, KEY_READ, &attributes)))
        return STATUS_OBJECT_NAME_NOT_FOUND;
    RtlZeroMemory(&g_state, sizeof(g_state));
    got = ReadValue(key, L"ControlName", REG_SZ, g_state.name, sizeof(g_state.name) - sizeof(WCHAR));
    got = got > 0 ? ReadValue(key, L"Answer", REG_BINARY, g_state.answer, sizeof(g_state.answer)) : -2;
    if (got >= 0)
        g_state.answerLength = (ULONG)got;
    ReadValue(key, L"RefuseRequest", REG_DWORD, &g_state.refuse, sizeof(g_state.refuse));
    ZwClose(key);
    return g_state.name[0] ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
}

static NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information)
{
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

static NTSTATUS WINAPI OpenClose(PDEVICE_OBJECT device, PIRP irp)
{
    (void)device;
    return Complete(irp, STATUS_SUCCESS, 0);
}

static NTSTATUS WINAPI Control(PDEVICE_OBJECT device, PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    ULONG capacity = stack->Parameters.DeviceIoControl.OutputBufferLength;
    ULONG length = g_state.answerLength;
    (void)device;
    if (stack->Parameters.DeviceIoControl.IoControlCode != SIM_WWAN_QUERY || g_state.refuse)
        return Complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
    if (length > capacity)
        length = capacity;
    if (length)
        RtlCopyMemory(irp->AssociatedIrp.SystemBuffer, g_state.answer, length);
    return Complete(irp, STATUS_SUCCESS, length);
}

static void WINAPI Unload(PDRIVER_OBJECT driver)
{
    IoDeleteSymbolicLink(&g_state.link);
    if (driver->DeviceObject)
        IoDeleteDevice(driver->DeviceObject);
}

static void Compose(WCHAR* out, ULONG chars, const WCHAR* prefix, const WCHAR* name)
{
    ULONG i = 0;
    for (; *prefix && i + 1 < chars; ++prefix)
        out[i++] = *prefix;
    for (; *name && i + 1 < chars; ++name)
        out[i++] = *name;
    out[i] = 0;
}

NTSTATUS WINAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath)
{
    WCHAR deviceText[SIM_NAME_CHARS + 16];
    UNICODE_STRING deviceName;
    PDEVICE_OBJECT device = NULL;
    NTSTATUS status = ReadSettings(registryPath);
    if (!NT_SUCCESS(status))
        return status;
    Compose(deviceText, SIM_NAME_CHARS + 16, L"\\Device\\", g_state.name);
    Compose(g_state.linkText, SIM_NAME_CHARS + 16, L"\\DosDevices\\", g_state.name);
    RtlInitUnicodeString(&deviceName, deviceText);
    RtlInitUnicodeString(&g_state.link, g_state.linkText);
    status = IoCreateDevice(driver, 0, &deviceName, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
    if (!NT_SUCCESS(status))
        return status;
    status = IoCreateSymbolicLink(&g_state.link, &deviceName);
    if (!NT_SUCCESS(status)) {
        IoDeleteDevice(device);
        return status;
    }
    driver->MajorFunction[IRP_MJ_CREATE] = OpenClose;
    driver->MajorFunction[IRP_MJ_CLOSE] = OpenClose;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = Control;
    driver->DriverUnload = Unload;
    device->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}
