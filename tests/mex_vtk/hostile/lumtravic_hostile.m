% lumtravic under hostile arguments and mesh fields (see hostile_pass).
hostile_pass ('lumtravic', {{sphere_mesh_struct()}, 1});
disp PASS
