% sendorval under hostile arguments and mesh fields (see hostile_pass).
hostile_pass ('sendorval', {{sphere_mesh_struct()}, 1});
disp PASS
