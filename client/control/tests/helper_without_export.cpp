// A library under the input helper's file name that lacks its factory export.
extern "C" int tavrinNotTheFactory() { return 0; }
