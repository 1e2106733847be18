# The slowest tests outside the scene checks, with about what each takes in
# seconds. CTest starts a run's tests by cost, highest first; a clean build
# folder has no record of earlier runs, so without these the slowest would
# start wherever they are listed, some of them last, one after another,
# while the other cores wait. Read once per test program after its tests are
# listed (cmake/Kestu.cmake); a name another program holds is passed over.
set_tests_properties(
    DevServerProgram.AFirstStartIsWaitedForWhileItsSeedingMovesAndResumesAfterAKill
    PROPERTIES COST 60)
set_tests_properties(
    WorkBoardLocalTest.ANewCardOrEventWhoseAnswerIsLostIsStoredOnce
    VoiceRoomLocal.ThreeMembersHearEachOthersTonesAndMuteSilences
    PROPERTIES COST 30)
set_tests_properties(
    LocalServerList.ALinkToADemoPageGetsItsPreviewLater
    LocalServerList.OpensAtTheNewestAndPagesBackToTheFirst
    LocalServerList.TheDemoBotAnswersAButtonAndTheDirectChatHoldsCalls
    LocalServerList.ASkinSwitchMakesTheRowsAgainOnceWhenItsBlendLands
    LocalServerList.ASecondClientPostsWhileScrolledUp
    WorkBoardLocalTest.ACardMovedOnOneClientMovesOnTheOther
    WorkBoardLocalTest.AClientIdReusedByAnotherMemberMakesTheirOwnItem
    WorkBoardLocalTest.ACardMadeOpenedEditedTickedAndTakenOnTheBoardReachesTheOther
    LiveSwitchLocal.AnInnerSettingsPageAndItsTitleTakeTheNewLanguage
    LiveSwitchLocal.AnOpenChatTakesTheNewThemeAndLanguageAtOnce
    PresentationDemo.TheOfficeDeckOpensIsEditedAndSavedAndAnotherMemberSeesIt
    PresentationShowDemo.TheOfficeShowStartsTenMinutesAheadWithItsCalendarEntry
    PageDecorDemo.TheDemoWorldWearsItsDecorationsWhereverItsPeopleAreShown
    WorkPlanDemoTest.TheOfficeHasFiveColumnsFortyCardsAndThisMonthsEvents
    WorkDocsDemoTest.TheOfficeShowsEachMemberWhatItsRulesAllow
    ThemesEndToEnd.TheDemoUserHasThreeThemesAndTheOlderPictureMovesToTheServer
    SudokuLocalTest.TheFirstDemoUserHasAHardSudokuUnderWayAndBestsOnEveryLeaderboard
    SpaceAdminDemo.TheDemoUserRunsTheCrewAndAppealsABan
    SfuRoomTest.TheAudioOptionsReachTheEncoderAsTheListenerSees
    EntityDemoTest.EveryDemoPageOpensInItsLayout
    CanvasDemo.TheOfficeBoardHoldsEveryKindAndItsRuleNamesTheEditors
    BuiltAppsLocalTest.TheFirstDemoUserHasACounterAndAToDoListWithSavedValues
    PROPERTIES COST 12)
set_tests_properties(
    CallMediaLoopbackTest.tonesArriveOnTheirLinesWithVolumesAndSurviveARestart
    PostTalkEndToEnd.ACommentWhoseAnswerIsLostIsStoredAndShownOnce
    MicTestServerToneTest.ASourceOfLongBlocksComesBackThroughTheTest
    DevServerFuzzReplay.CutAndFlippedSeedsAreHandledAndTheServerAnswersAsBefore
    SfuRoomTest.ALateViewerMakesThePublisherSendAKeyFrameOutOfTurn
    OutboxKillTest.EveryMessageArrivesExactlyOnceAcrossKills
    OutboxKillDevServerTest.EveryMessageIsStoredExactlyOnceAcrossKills
    MpvPlayerTest.TheRendererIsRemadeForTheNextViewWhileThePlayerPlaysOn
    CallLocal.UnderPushToTalkThePeerHearsTheToneOnlyWhileTheKeyIsHeld
    AlbumsLocal.AnAlbumWhoseAnswerIsLostIsStoredOnce
    PROPERTIES COST 6)
