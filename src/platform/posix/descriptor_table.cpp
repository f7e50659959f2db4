namespace tovren {

// POSIX gives a thread no table of its own.
bool detach_descriptor_table() {
  return false;
}

}  // namespace tovren
