// Plug-in entry points of pixmill.  Until the image object stands they answer failure.
extern "C" __attribute__((visibility("default"))) int DllGetKORVAPluginAPIVersion(char** buf, int len) {
  (void)buf;
  (void)len;
  return 0;
}

extern "C" __attribute__((visibility("default"))) int DllGetImgObject(void** out) {
  if (out) *out = nullptr;
  return 0;
}
