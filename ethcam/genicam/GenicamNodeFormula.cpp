// Formula nodes: SwissKnife, IntSwissKnife, Converter and IntConverter.
#include "ethcam/genicam/GenicamNode.h"
#include "ethcam/genicam/GenicamNodeInternal.h"

const char* CGenicamNode::formulaReadInt(int64_t*) { return eNodeNotImplemented; }
const char* CGenicamNode::formulaWriteInt(int64_t, int64_t*) { return eNodeNotImplemented; }
const char* CGenicamNode::formulaReadDouble(double*) { return eNodeNotImplemented; }
const char* CGenicamNode::formulaWriteDouble(double) { return eNodeNotImplemented; }
