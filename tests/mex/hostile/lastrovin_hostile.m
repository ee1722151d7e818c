% lastrovin under hostile arguments (see hostile_pass).
hostile_pass ('lastrovin', {{[3 -1 4; 1 5 -9]}, 2});
disp PASS
