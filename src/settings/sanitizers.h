// Whether the build runs under a sanitizer whose allocator replaces the C library's:
// tuning that allocator, or handing out memory of our own, would then hide objects from
// the sanitizer's checks.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BW_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define BW_OWN_ALLOCATOR 1
#endif
#endif
#ifndef BW_OWN_ALLOCATOR
#define BW_OWN_ALLOCATOR 0
#endif
