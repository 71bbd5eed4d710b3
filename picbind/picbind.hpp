// The operations of the image record tool.
#pragma once

#include <string>

namespace picbind {

void helper();
// Adds one picture to the record file bfc, plain or compressed. With fresh, bfc is made anew
// (head and this first entry) and replaces any file of that name once the whole entry stands.
int Add_IMG(const std::string &bfc, const std::string &ROLFILE, bool comp, bool fresh);
int IMG_VIEW(const std::string &fname);

} // namespace picbind
