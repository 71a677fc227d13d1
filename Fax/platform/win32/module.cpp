// The load hook, the thread-local last-error slot and the string resources.
#include <windows.h>

#include "Fax/platform/module.h"

namespace {
HINSTANCE gInstance = nullptr;
DWORD gLastErrorSlot = TLS_OUT_OF_INDEXES;
}  // namespace

namespace fax {

uint32_t last_error() {
    // The slot's pointer holds the id itself, not an address, so a thread that ends has no block
    // to free.
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(TlsGetValue(gLastErrorSlot)));
}

void set_last_error(uint32_t messageId) {
    TlsSetValue(gLastErrorSlot, reinterpret_cast<LPVOID>(static_cast<uintptr_t>(messageId)));
}

void load_message(uint32_t id, char *buffer, uint32_t size) {
    if (size == 0) return;
    // LoadStringA takes a signed size, and anything above 0x7FFFFFFF would turn negative.
    int capacity = size > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(size);
    // The result is 0 for an id without a string; size is at least 1 here, so the terminating zero
    // has room.
    if (LoadStringA(gInstance, id, buffer, capacity) <= 0) buffer[0] = '\0';
}

}  // namespace fax

extern "C" FAX_ENTRY_POINT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        gInstance = instance;
        gLastErrorSlot = TlsAlloc();
        if (gLastErrorSlot == TLS_OUT_OF_INDEXES) return FALSE;
        // The thread that loads the module gets no DLL_THREAD_ATTACH, so its slot is cleared here;
        // FALSE makes the load fail.
        return TlsSetValue(gLastErrorSlot, nullptr) ? TRUE : FALSE;
    case DLL_THREAD_ATTACH:
        return TlsSetValue(gLastErrorSlot, nullptr) ? TRUE : FALSE;
    case DLL_PROCESS_DETACH:
        TlsFree(gLastErrorSlot);
        return TRUE;
    default:
        return TRUE;
    }
}
