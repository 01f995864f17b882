// A shared library named as libedit's is, but without any of its functions:
// found first, it stands for a system whose libedit is missing or unusable.
extern "C" int not_libedit()
{
	return 0;
}
