// GCC 12's AddressSanitizer follows dynamic TLS through its __tls_get_addr interceptor and can read a
// garbage block of a plugin's TLS; LeakSanitizer's tracer then dies at exit ("Tracer caught signal 11")
// although no test failed. Which test meets it depends on the binary's layout, so this whole binary
// leaves dynamic TLS alone. Leak checking itself stays on.
#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
#endif
