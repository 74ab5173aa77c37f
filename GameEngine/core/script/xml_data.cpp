#include "core/script/xml_data.h"

void XmlData::close() {}
