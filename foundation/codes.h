#pragma once
// Shared codes of products, bills and rights (filled in with the foundation).
