// A libmosquitto that has its first function and no other.
extern "C" int mosquitto_lib_init() { return 0; }
