// A libbrx_crypto.so that loads but has no "brx_crypto_getIV": the cipher
// must then refuse to count the IV library as present.
extern "C" __attribute__((visibility("default"))) int brx_crypto_version(void) { return 1; }
