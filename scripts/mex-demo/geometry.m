% Demo step of the graph, mesh, point-set and region-growing modules: a torus
% mesh smoothed, its normals and rings, distances over a graph of its
% vertices, nearest points, points on a sphere and a grown region. Writes
% geometry.mat to DEMO_MEX_OUT.
addpath (fullfile (fileparts (fileparts (fileparts (mfilename ('fullpath')))), 'tests', 'mex', 'support'));  % torus_mesh
[F, V] = torus_mesh (120, 60, 3, 1);
rand ('state', 1);
noisy = V + 0.05 * (rand (size (V)) - 0.5);
f = num2cell (F, 1);
[x, y, z] = palmerusk (f{:}, noisy(:, 1), noisy(:, 2), noisy(:, 3), 5, [0.5 0]);
Ne = holbrenik (f{:}, x, y, z);
[sx, sy, sz] = kesprivan (f{:}, x, y, z, 5, 0.3, Ne);
[nx, ny, nz] = tivanorel (f{:}, sx, sy, sz);
printf ('  torus of %d faces: rings of %d to %d vertices, noise %.4f -> %.4f after smoothing\n', ...
        rows (F), min (cellfun (@numel, Ne)), max (cellfun (@numel, Ne)), ...
        norm (noisy - V, 'fro') / sqrt (rows (V)), norm ([sx sy sz] - V, 'fro') / sqrt (rows (V)));
counts = cellfun (@numel, Ne)';
nodes = [[sx sy sz]'; counts; cumsum([1 counts(1:end-1)]); zeros(3, rows (V))];
edges = vertcat (Ne{:})';
[d, reached] = dravestil (nodes, edges, 1, [1 1 1]);
W = sparse (edges, repelem (1:rows (V), counts), ...
            sqrt (sum (([sx sy sz](edges, :) - [sx sy sz](repelem (1:rows (V), counts), :)) .^ 2, 2)));
D = kivelmarn (W, 0, [], Inf);
printf ('  graph distances from vertex 1: %d reached, farthest %.3f (Fibonacci heap: %.3f)\n', ...
        reached, max (d), max (D));
q = 4 * (rand (3, 1000) - 0.5);
[k, sq] = goskaveld (q, [sx sy sz]');
printf ('  1000 random points: mean distance to the surface vertices %.3f\n', mean (sqrt (sq)));
evalc ('P = dravoline (12);');
printf ('  12 points spread on the sphere: smallest angle between two %.1f degrees\n', ...
        acosd (max (max (P' * P - 2 * eye (12)))));
img = peaks (200);
mask = tirpalune (img, 100, 100, 0.5);
printf ('  region grown from the centre of peaks(200): %d pixels\n', nnz (mask));
save ('-binary', fullfile (getenv ('DEMO_MEX_OUT'), 'geometry.mat'), 'sx', 'sy', 'sz', 'nx', 'ny', 'nz', 'd', 'P', 'mask');
printf ('  saved %s\n', fullfile (getenv ('DEMO_MEX_OUT'), 'geometry.mat'));
