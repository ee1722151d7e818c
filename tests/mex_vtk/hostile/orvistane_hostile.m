% orvistane under hostile arguments (see hostile_pass). Windows open here (at
% most 32 a load; then refused).
[v, f] = uv_sphere (4, 6);
colors = uint8 (repmat ([255; 0; 0; 255], 1, columns (f)));
hostile_pass ('orvistane', {{v, f, colors}, 1});
disp PASS
