// Recycles the memory of the small objects that every received message makes (the method
// and its arguments), so decoding does not go to the heap for each of them. Each thread keeps
// its own bounded list of free blocks of one size. Off in sanitizer builds, where every
// block must come from the checked heap.
#pragma once

#include <cstddef>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define KORVEL_OSC_POOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVEL_OSC_POOL 0
#endif
#endif
#ifndef KORVEL_OSC_POOL
#define KORVEL_OSC_POOL 1
#endif

namespace korvel {

template <std::size_t Size> class TOSCBlockPool {
public:
    static void* Get(std::size_t n) {
#if KORVEL_OSC_POOL
        if (Gone()) return ::operator new(n);
        TList& l = List();
        if (n == Size && l.Head) {
            TNode* node = l.Head;
            l.Head = node->Next;
            --l.Count;
            return node;
        }
#endif
        return ::operator new(n);
    }
    static void Put(void* p, [[maybe_unused]] std::size_t n) noexcept {
#if KORVEL_OSC_POOL
        if (Gone()) {
            ::operator delete(p);
            return;
        }
        TList& l = List();
        if (n == Size && l.Count < MaxFree) {
            auto* node = static_cast<TNode*>(p);
            node->Next = l.Head;
            l.Head = node;
            ++l.Count;
            return;
        }
#endif
        ::operator delete(p);
    }

private:
    static_assert(Size >= sizeof(void*));
    static constexpr int MaxFree = 4096;
    struct TNode {
        TNode* Next;
    };
    struct TList {
        TNode* Head = nullptr;
        int Count = 0;
        ~TList() {
            Gone() = true;
            while (Head) {
                TNode* n = Head;
                Head = n->Next;
                ::operator delete(n);
            }
        }
    };
    // Set when the thread's list has gone (thread or program end): plain heap from then on.
    static bool& Gone() {
        thread_local bool gone = false;
        return gone;
    }
    static TList& List() {
        thread_local TList list;
        return list;
    }
};

} // namespace korvel
