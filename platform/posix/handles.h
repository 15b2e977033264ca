// The kernel objects behind HANDLE values: open files, threads and processes.
// A handle is a number from a table, never an object's address, so a stale or
// forged handle fails with ERROR_INVALID_HANDLE instead of touching freed
// memory, and an object stays alive while a call on another thread uses it.
#pragma once

#include "platform/system.h"

#include <memory>
#include <mutex>
#include <unordered_map>

class KernelObject {
public:
    virtual ~KernelObject() = default;

    // Waits until the object is signalled; WAIT_OBJECT_0 or WAIT_TIMEOUT.
    // Objects that cannot be waited on fail with ERROR_INVALID_HANDLE.
    virtual DWORD Wait(DWORD dwMilliseconds)
    {
        (void)dwMilliseconds;
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
};

class HandleTable {
public:
    static HandleTable& Instance()
    {
        // Never destroyed: threads may still close handles while the process
        // ends.
        static HandleTable* table = new HandleTable;
        return *table;
    }

    HANDLE Add(std::shared_ptr<KernelObject> object)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Multiples of 4 from 0x100, as Windows hands them out; never NULL
        // and never INVALID_HANDLE_VALUE.
        m_nextHandle += 4;
        HANDLE handle = (HANDLE)m_nextHandle;
        m_objects[handle] = std::move(object);
        return handle;
    }

    template <class T>
    std::shared_ptr<T> Find(HANDLE handle)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_objects.find(handle);
        if (found == m_objects.end())
            return nullptr;
        return std::dynamic_pointer_cast<T>(found->second);
    }

    // The object itself goes when its last user lets it go.
    bool Remove(HANDLE handle)
    {
        std::shared_ptr<KernelObject> removed;
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_objects.find(handle);
        if (found == m_objects.end())
            return false;
        removed = std::move(found->second);
        m_objects.erase(found);
        return true;
    }

private:
    std::mutex m_mutex;
    uintptr_t m_nextHandle = 0xFC;
    std::unordered_map<HANDLE, std::shared_ptr<KernelObject>> m_objects;
};
