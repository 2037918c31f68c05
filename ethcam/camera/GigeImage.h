// The camera's record of one attached host image.  Its operations pass
// straight to the host image's operation of the same name.
#pragma once

#include "host/ikuimage.h"

// Every operation dereferences mImage, so it must not be null. Copying is deleted, so each record
// is the only holder of its pointer and can be deleted exactly once from whichever list holds it.
class CGigeImage {
 public:
  explicit CGigeImage(IKUImage* image) : mImage(image) {}
  CGigeImage(const CGigeImage&) = delete;
  CGigeImage& operator=(const CGigeImage&) = delete;

  int allocateBuffer(int length) { return mImage->allocateBuffer(length); }
  // mInUse is cleared before the host call and stays cleared even when the host's freeBuffer
  // fails.
  int freeBuffer() {
    mInUse = false;
    return mImage->freeBuffer();
  }
  int setSystemBuffer(unsigned char* p, int length) { return mImage->setSystemBuffer(p, length); }
  int get(unsigned char** p) { return mImage->get(p); }
  int getBuffer(unsigned char** p) { return mImage->getBuffer(p); }
  int getBufferLength(int* max, int* min, int* length) { return mImage->getBufferLength(max, min, length); }
  int setMaxBufferLength(int length) { return mImage->setMaxBufferLength(length); }
  int setMinBufferLength(int length) { return mImage->setMinBufferLength(length); }
  int getImageLength(int* length) { return mImage->getImageLength(length); }
  int getSize(int* w, int* h) { return mImage->getSize(w, h); }
  int setSize(int w, int h) { return mImage->setSize(w, h); }
  int getPixelFormat(int* f) { return mImage->getPixelFormat(f); }
  int setPixelFormat(int f) { return mImage->setPixelFormat(f); }
  int getDataOffset(int* o) { return mImage->getDataOffset(o); }
  int setDataOffset(int o) { return mImage->setDataOffset(o); }
  int getTransformBufferLength(int* l) { return mImage->getTransformBufferLength(l); }
  int getBpp(int* b) { return mImage->getBpp(b); }
  int setNumber(int s, int h) { return mImage->setNumber(s, h); }
  int getNumber(int* s, int* h) { return mImage->getNumber(s, h); }
  int getTimeStamp(int* a, int* b) { return mImage->getTimeStamp(a, b); }
  int setTimeStamp(int a, int b) { return mImage->setTimeStamp(a, b); }
  int setHeader(unsigned char* h, int l) { return mImage->setHeader(h, l); }
  int getCameraIndex(int* i) { return mImage->getCameraIndex(i); }
  int setCameraIndex(int i) { return mImage->setCameraIndex(i); }
  int useExternalBuffer(bool e) { return mImage->useExternalBuffer(e); }
  int setDemosaicColorBalance(double r, double g, double b) { return mImage->setDemosaicColorBalance(r, g, b); }
  int getDemosaicColorBalance(double* r, double* g, double* b) { return mImage->getDemosaicColorBalance(r, g, b); }
  int setChunkOfData(KORVA_ChunkId id, unsigned char* p, int len, int offset, int dataLen) {
    return mImage->setChunkOfData(id, p, len, offset, dataLen);
  }
  void freeChunkOfData() { mImage->freeChunkOfData(); }
  int setState(KORVA_ImageStatus s) { return mImage->setState(s); }
  int setStateInformation(KORVA_ImageInformation info) { return mImage->setStateInformation(info); }

  // Given at construction; nothing in this class replaces it.
  IKUImage* mImage = nullptr;
  // Only freeBuffer changes it here, and only to false.
  bool mInUse = false;
  // Starts at -1; this class never changes it or mState.
  int mBufferIndex = -1;
  int mState = 1;
};
