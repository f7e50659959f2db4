namespace tovren {

// A process's handles are valid on all its threads.
bool detach_descriptor_table() {
  return false;
}

}  // namespace tovren
