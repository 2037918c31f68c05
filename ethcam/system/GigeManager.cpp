// Plug-in entry points of ethcam.  Until the system module stands they answer failure.
extern "C" __attribute__((visibility("default"))) int DllGetKORVAPluginAPIVersion(char** buf, int len) {
  (void)buf;
  (void)len;
  return 0;
}

extern "C" __attribute__((visibility("default"))) int DllGetSysObject(void** out) {
  if (out) *out = nullptr;
  return 0;
}
