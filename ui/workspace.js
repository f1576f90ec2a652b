/* Account preferences, roles, workspaces, history restore and the collections panel. */
