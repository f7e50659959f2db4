"""The pieces of the end-to-end tests' environment; tests reach them only
through the tovren_env facade."""
