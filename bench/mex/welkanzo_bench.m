% welkanzo on the neighbour lists of a closed torus (5 x 10^5 nodes, 3 x 10^6
% entries) against accumarray over the same lists.
1;
addpath (fullfile (fileparts (mfilename ('fullpath')), '..', '..', 'tests', 'mex', 'support'));

function s = vectorised (values, edges, firstEdge, numEdges)
  owner = repelem ((1:numel (numEdges))', numEdges(:));
  s = accumarray (owner, values(edges(:)), [numel(numEdges) 1]);
end

[F, V] = torus_mesh (1000, 500, 3, 1);
Ne = holbrenik (F(:, 1), F(:, 2), F(:, 3), V(:, 1), V(:, 2), V(:, 3));
numEdges = cellfun (@numel, Ne)';
firstEdge = cumsum ([1 numEdges(1:end-1)]);
edges = vertcat (Ne{:})';
values = randn (1, rows (V));
assert (welkanzo (values, edges, firstEdge, numEdges), vectorised (values, edges, firstEdge, numEdges), 1e-12);
t_base = bench_time (@() vectorised (values, edges, firstEdge, numEdges));
t = bench_time (@() welkanzo (values, edges, firstEdge, numEdges));
bench_ratio ('welkanzo, 3 x 10^6 entries', t, 'accumarray', t_base);
