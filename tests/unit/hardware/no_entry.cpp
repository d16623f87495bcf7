// A shared library named like a driver but without its request entry point.
extern "C" __attribute__((visibility("default"))) int kvx_something_else() {
    return 27;
}
